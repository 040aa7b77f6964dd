#!/usr/bin/env bash
# Packages the programs as built and checks the .deb: control fields, file list, menu entry,
# metainfo, lintian, and that what the installed programs use at run time is where they look.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$work/out/pelmora_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
root="$work/root"

# --- control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelmora ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
# What the programs link (from dpkg-shlibdeps) and what they start or read by name.
depends=$(field Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/ .*//')
for need in libqt6core6 libqt6gui6 libqt6widgets6 libuno-sal3 libuno-cppu3 \
            libuno-cppuhelpergcc3-3 libcanberra0 libstdc++6 libc6 \
            libreoffice-calc chromium sound-theme-freedesktop fonts-noto-cjk xdg-utils; do
  grep -qx "$need" <<<"$depends" || fail "Depends lacks $need: $(field Depends)"
done
# A Japanese desktop after one install: the office's, the browser's and Qt's own Japanese.
recommends=$(field Recommends | tr ',' '\n' | sed -e 's/^ *//' -e 's/ .*//')
for want in libreoffice-l10n-ja chromium-l10n qt6-translations-l10n; do
  grep -qx "$want" <<<"$recommends" || grep -qx "$want" <<<"$depends" ||
    fail "neither Recommends nor Depends names $want: $(field Recommends)"
done

# --- file list: exactly these files, nothing outside /usr
expected=(
  usr/bin/pelmora
  usr/bin/pelmora-inspect
  usr/share/applications/example.quorvane.Pelmora.desktop
  usr/share/metainfo/example.quorvane.Pelmora.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/pelmora.svg
  usr/share/doc/pelmora/copyright
  usr/share/doc/pelmora/changelog.gz
  usr/share/man/man1/pelmora.1.gz
  usr/share/man/man1/pelmora-inspect.1.gz
  usr/share/man/ja/man1/pelmora.1.gz
  usr/share/doc/pelmora/README.ja.md.gz
  usr/share/doc/pelmora/README.ja.html
  usr/share/doc/pelmora/docs/window-ja.png
  usr/share/lintian/overrides/pelmora
)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/pelmora.png"); done
actual=$(cd "$root" && find . -not -type d | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$want" ] || fail "file list differs:
$(diff <(echo "$want") <(echo "$actual"))"
for p in usr/bin/pelmora usr/bin/pelmora-inspect; do
  [ -x "$root/$p" ] || fail "$p is not executable"
done
# A PNG's width and height are the big-endian words at bytes 16 and 20.
for s in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/pelmora.png"
  [ -f "$png" ] || continue
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w x $h" = "$s x $s" ] || fail "icon ${s}x${s} is $w x $h"
done
zcat "$root/usr/share/doc/pelmora/changelog.gz" | head -1 | grep -q "^pelmora ($version) " ||
  fail "changelog's first entry is not version $version"

# The users' guide as written; the Japanese manual page in Japanese, and man reads it cleanly.
zcat "$root/usr/share/doc/pelmora/README.ja.md.gz" | cmp -s - "$source/README.ja.md" ||
  fail "README.ja.md.gz is not the source's README.ja.md"
manpage="$root/usr/share/man/ja/man1/pelmora.1.gz"
if [ -f "$manpage" ]; then
  shown=$(LC_ALL=ja_JP.UTF-8 MANWIDTH=80 man -l "$manpage" 2>"$work/man.err")
  [ -s "$work/man.err" ] && fail "man warns on the Japanese page: $(cat "$work/man.err")"
  grep -q '落札データ取得' <<<"$shown" || fail "the Japanese manual page does not read as Japanese"
fi

# Japanese that a renderer joined across a source line: one space between two Japanese characters,
# or between a Japanese character and a Latin letter ("画面を 日本語に", "（ zless で").
jp='[\p{Han}\p{Hiragana}\p{Katakana}、。「」（）：・]'
JOINED="$jp (?:$jp|[A-Za-z])|[A-Za-z] $jp"
if [ -f "$manpage" ]; then
  joined=$(LC_ALL=C.UTF-8 grep -P "$JOINED" <<<"$shown")
  [ -z "$joined" ] || fail "the Japanese manual page shows stray spaces: $joined"
fi

# The users' guide as a web page, made from the source's README.ja.md, with its picture.
guide="$root/usr/share/doc/pelmora/README.ja.html"
if [ -f "$guide" ]; then
  grep -q '<meta charset="utf-8">' "$guide" || fail "the guide names no character set"
  grep -q '<table>' "$guide" || fail "the guide's tables are not made into tables"
  grep -q '^|' "$guide" && fail "the guide holds Markdown's table lines"
  for heading in $(grep '^## ' "$source/README.ja.md" | sed 's/^## //' | tr -d ' '); do
    grep -qF "<h2>$heading</h2>" "$guide" || fail "the guide lacks the section $heading"
  done
  for picture in $(grep -o '<img [^>]*src="[^"]*"' "$guide" | sed 's/.*src="//; s/"$//'); do
    cmp -s "$root/usr/share/doc/pelmora/$picture" "$source/$picture" ||
      fail "the guide's picture $picture is not shipped beside it"
  done
  grep -q '<img ' "$guide" || fail "the guide shows no picture of the window"
  # A browser shows a line break inside a paragraph as a space; a tag stands between blocks.
  joined=$(tr '\n' ' ' <"$guide" | sed 's/<[^>]*>/|/g' | LC_ALL=C.UTF-8 grep -oP ".{0,8}($JOINED).{0,8}")
  [ -z "$joined" ] || fail "the guide shows stray spaces: $joined"
fi

# --- menu entry
desktop="$root/usr/share/applications/example.quorvane.Pelmora.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  entry() { grep -m1 "^$1=" "$desktop" | cut -d= -f2-; }
  for key in 'Name\[ja\]' 'Comment\[ja\]' Comment; do
    [ -n "$(entry "$key")" ] || fail "desktop entry lacks $key"
  done
  # Japanese text, not a copy of the English one.
  LC_ALL=C.UTF-8 grep -qP '^Name\[ja\]=.*[\x{3040}-\x{30ff}\x{4e00}-\x{9fff}]' "$desktop" ||
    fail "Name[ja] has no Japanese"
  [ -x "$root/usr/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec '$(entry Exec)' not shipped"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] ||
    fail "Icon '$(entry Icon)' not shipped"
  # The menu entry's action opens the guide.
  grep -qx 'Actions=guide;' "$desktop" || fail "the desktop entry has no guide action"
  action=$(sed -n '/^\[Desktop Action guide\]/,/^\[/p' "$desktop")
  grep -qx 'Exec=pelmora --guide' <<<"$action" || fail "the guide action runs '$action'"
  grep -qx 'Name\[ja\]=使い方' <<<"$action" || fail "the guide action has no Japanese name"
fi

# --- metainfo
metainfo="$root/usr/share/metainfo/example.quorvane.Pelmora.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo lacks release $version"
  grep -q '<launchable type="desktop-id">example.quorvane.Pelmora.desktop</launchable>' \
    "$metainfo" || fail "metainfo's launchable is not the shipped desktop entry"
fi

# One name everywhere: the menu entry's, the metainfo's, the guide's title and the manual page's.
name=$(grep -m1 '^Name\[ja\]=' "$desktop" 2>/dev/null | cut -d= -f2-)
[ "$name" = "$(head -1 "$source/README.ja.md" | sed 's/^# //')" ] ||
  fail "Name[ja] '$name' is not README.ja.md's title"
grep -qF "<name xml:lang=\"ja\">$name</name>" "$metainfo" 2>/dev/null ||
  fail "the metainfo's Japanese name is not '$name'"
grep -qF "$name" <<<"${shown:-}" || fail "the Japanese manual page does not name '$name'"

# --- lintian: no errors
lintian --allow-root --fail-on error "$deb" || fail "lintian reports errors"

# --- run time: the installed programs look only under /usr, and find what they look for there
for p in pelmora pelmora-inspect; do
  bin="$root/usr/bin/$p"
  [ -f "$bin" ] || continue
  if strings "$bin" | grep -F -e "$source" -e "$build" >/dev/null; then
    fail "$p names the source or build folder: $(strings "$bin" | grep -F -e "$source" -e "$build" | head -3)"
  fi
  missing=$(ldd "$bin" | grep 'not found')
  [ -z "$missing" ] || fail "$p: $missing"
  runpath=$(readelf -d "$bin" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
  case "$p:$runpath" in
    pelmora:/usr/lib/libreoffice/program | pelmora-inspect:) ;;
    *) fail "$p's search path is '$runpath'" ;;
  esac
done
# Each outside file or program the window uses is owned by a package that the package needs,
# directly or through others.
closure=$depends
queue=$depends
while [ -n "$queue" ]; do
  next=$(for d in $queue; do
    dpkg-query -W -f='${Depends},${Pre-Depends}' "$d" 2>/dev/null | tr ',|' '\n\n' |
      sed -e 's/^ *//' -e 's/[ :].*//'
  done | sort -u | grep -vxF -f <(echo "$closure") | grep -v '^$')
  closure+=$'\n'$next
  queue=$next
done
sound=$(grep -A1 'kCompletionSound' "$source/scrape/settings.h" | sed -n 's/.*u"\([^"]*\)".*/\1/p')
for used in "$sound" "$(command -v chromium)" "$(command -v soffice)" "$(command -v xdg-open)" \
            /usr/lib/libreoffice/program/types.rdb; do
  owner=$(dpkg -S "$(readlink -f "$used")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] && grep -qx "$owner" <<<"$closure" ||
    fail "$used belongs to '${owner:-no package}', not to Depends or theirs"
done

# The Japanese that the recommended packages bring is where the office and the browser look.
for file in /usr/lib/libreoffice/program/resource/ja/LC_MESSAGES/sc.mo \
            /usr/lib/chromium/locales/ja.pak; do
  owner=$(dpkg -S "$file" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] && grep -qx "$owner" <<<"$recommends" ||
    fail "$file belongs to '${owner:-no package}', not to Recommends"
done

# The menu entry's action hands the installed guide to the desktop's opener and ends.
mkdir -p "$work/bin" "$work/guide-home"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
PATH="$work/bin:$PATH" HOME="$work/guide-home" QT_QPA_PLATFORM=xcb \
  timeout 30 xvfb-run -a "$root/usr/bin/pelmora" --guide >"$work/guide.log" 2>&1 ||
  fail "pelmora --guide ended with status $?: $(cat "$work/guide.log")"
for _ in 1 2 3 4 5 6 7 8 9 10; do [ -s "$work/opened" ] && break; sleep 0.2; done
[ "$(cat "$work/opened" 2>/dev/null)" = "file://$root/usr/share/doc/pelmora/README.ja.html" ] ||
  fail "pelmora --guide opened '$(cat "$work/opened" 2>/dev/null)'"

# The packaged window starts as a Japanese user, loads Qt's Japanese, and keeps running; a second
# start hands over to it and ends.
export QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export LANG=ja_JP.UTF-8 LC_ALL= LANGUAGE= QT_LOGGING_RULES="pelmora.*.info=true"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$root/usr/bin/pelmora" >"$work/pelmora.log" 2>&1 &
pid=$!
sleep 3
if kill -0 "$pid" 2>/dev/null; then
  qm=$(sed -n 's/.*pelmora.translations.*loaded \(.*\.qm\).*/\1/p; s/^loaded \(.*\.qm\)$/\1/p' \
       "$work/pelmora.log" | head -1)
  [[ "$qm" == */qtbase_ja.qm ]] || fail "no Japanese Qt translation loaded: $(cat "$work/pelmora.log")"
  owner=$(dpkg -S "$qm" 2>/dev/null | head -1 | cut -d: -f1)
  grep -qx "${owner:-none}" <<<"$recommends" || fail "$qm belongs to '${owner:-no package}'"
  start=$(date +%s)
  timeout 20 "$root/usr/bin/pelmora" >"$work/second.log" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$work/second.log")"
  [ $(( $(date +%s) - start )) -le 5 ] || fail "the second start took $(( $(date +%s) - start )) s"
  kill -0 "$pid" 2>/dev/null || fail "the first start ended when the second came"
  kill "$pid"
  wait "$pid" 2>/dev/null
else
  wait "$pid"
  fail "the packaged pelmora ended at once (status $?): $(cat "$work/pelmora.log")"
fi
pid=

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "package $deb checked"
