/*
 * Builds the Japanese text of the message boxes, prompts and status line from failure kinds, row
 * numbers and counts. A link failure is looked up as a Words record, adjusted to its network cause
 * and joined into lines by Box, while file failures branch off to FileFailed, which words them
 * around the path. The box functions come in pairs: an Unbroken one composes the text, and its
 * public partner passes that through Broken to split overlong lines. Status line texts are
 * returned as composed. Nothing is kept between calls, so the functions can be called in any
 * order.
 */
#include "scrape/messages.h"

#include "scrape/types.h"

namespace pelmora::messages {

namespace {

// The number passes through a double, which holds whole numbers exactly up to 2^53, far beyond an
// int row.
std::u16string Row(long long row) { return NumberText(static_cast<double>(row)) + u"行目"; }
std::u16string Count(long long n) { return NumberText(static_cast<double>(n)); }

// How a failure is told. A box reads: the first line (because + 「ため、N行目で中断しました。」,
// or the state as it stands), the note, then 「TODO、N行目から再実行してください。」, then the
// after line. Where going on from the row cannot help, last replaces the line of the row.
struct Words {
  // A clause without an ending, because the callers append 「ため、」 and what happened to the run.
  const char16_t* because = nullptr;
  // A whole sentence, read only when because is null. One of the two has to be set: the callers
  // build a string from state without testing it, and a null pointer there is undefined behaviour.
  const char16_t* state = nullptr;
  // Not used for LinkFailure::Network, whose note NoteOf composes from the cause.
  const char16_t* note = nullptr;
  // Ends in 「から」 without a comma: Box adds 「、」 and the go-on sentence, so the two read as one.
  const char16_t* todo = nullptr;
  const char16_t* after = nullptr;
  const char16_t* last = nullptr;
};

constexpr char16_t kCheckNetwork[] = u"ネットワークの接続を確かめてから";
constexpr char16_t kWaitAWhile[] = u"しばらく待ってから";
constexpr char16_t kWaitALittle[] = u"少し待ってから";
constexpr char16_t kCloseBrowser[] = u"Pelmoraのブラウザを閉じてから";
constexpr char16_t kCheckSecurity[] = u"セキュリティソフトやネットワークの設定を確かめてから";
constexpr char16_t kReopensBook[] = u"表計算ソフトを起動して、ブックを開き直します。";

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind without words. Designated initializers must follow the order of the fields in Words.
Words WordsOf(LinkFailure failure) {
  switch (failure) {
    case LinkFailure::BrowserNotFound:
      return {.because = u"Chromiumが見つからない", .todo = u"Chromiumをインストールしてから"};
    case LinkFailure::BrowserNotStarted:
      return {.because = u"Pelmoraのブラウザを起動できなかった", .todo = kWaitALittle};
    case LinkFailure::BrowserExited:
      return {.because = u"Pelmoraのブラウザが終了した",
              .after = u"Pelmoraのブラウザは起動し直します。"};
    case LinkFailure::WindowClosed:
      return {.because = u"Pelmoraのブラウザが閉じられた",
              .after = u"Pelmoraのブラウザは開き直します。"};
    case LinkFailure::PageCrashed:
      return {.because = u"Pelmoraのブラウザでページが異常終了した",
              .after = u"新しいウィンドウで続けます。"};
    case LinkFailure::BrowserNoAnswer:
      return {.because = u"Pelmoraのブラウザが応答しない", .todo = kWaitALittle};
    case LinkFailure::BrowserFailed:
      return {.because = u"Pelmoraのブラウザを操作できなかった"};
    case LinkFailure::NoWindow:
      return {.because = u"Pelmoraのブラウザのウィンドウが見つからない"};
    case LinkFailure::ForeignWindow:
      return {.because = u"Pelmoraが開いたウィンドウではなかった"};
    case LinkFailure::LoadTimedOut:
      return {.because = u"ヤフオクのページの読み込みが時間切れになった", .todo = kCheckNetwork};
    case LinkFailure::LoadBrokeOff:
      return {.because = u"ヤフオクのページを読み込めなかった", .todo = kCheckNetwork};
    case LinkFailure::Network:
      return {.because = u"ヤフオクに接続できなかった", .todo = kCheckNetwork};
    case LinkFailure::PageKeptMoving:
      return {.because = u"ヤフオクのページが移動を繰り返した",
              .todo = kWaitAWhile,
              .after = u"続くときは、Pelmoraのブラウザを閉じてから再実行してください。"};
    case LinkFailure::FileNotPage:
      return {.because = u"ヤフオクがページの代わりにファイルを送ってきた", .todo = kWaitAWhile};
    // Told as a state, so the first line does not name the row or say that the run stopped; the
    // go-on sentence still says where to continue.
    case LinkFailure::NoSearchField:
      return {.state = u"Pelmoraのブラウザに検索欄のないページが表示されています。",
              .todo = kCloseBrowser};
    case LinkFailure::FieldOutsideForm:
      return {.state = u"Pelmoraのブラウザに、検索できないページが表示されています。",
              .todo = kCloseBrowser};
    case LinkFailure::SearchNotSent:
      return {.because = u"Pelmoraのブラウザから検索を送れなかった", .todo = kCloseBrowser};
    case LinkFailure::NoMarkup:
      return {.because = u"ページの内容を読み取れなかった"};
    case LinkFailure::PreparedSearchLost:
      return {.because = u"検索の条件を設定したページを開き直せなかった",
              .note = u"条件なしでは検索していません。",
              .todo = u"Pelmoraのブラウザで検索の条件を設定し直してから"};
    case LinkFailure::NoOffice:
      return {.because = u"表計算ソフトが起動していない", .after = kReopensBook};
    case LinkFailure::OfficeEnded:
      return {.because = u"表計算ソフトが終了した",
              .note = u"保存していない数字は失われています。",
              .after = kReopensBook};
    case LinkFailure::OfficeNoAnswer:
      return {.because = u"表計算ソフトが応答しない",
              .todo = u"表計算ソフトのダイアログを閉じるか、少し待ってから"};
    case LinkFailure::OfficeFailed:
      return {.because = u"表計算ソフトを操作できなかった"};
    case LinkFailure::WorkbookClosed:
      return {.because = u"ブックが閉じられた", .after = u"ブックは開き直します。"};
    case LinkFailure::NoSheet:
      return {.because = u"ブックの最初のシートを読めない",
              .todo = u"ブックが表計算ソフトで開いているか確かめてから"};
    case LinkFailure::SheetRemoved:
      return {.because = u"ブックの最初のシートが見つからない", .todo = u"シートを元に戻してから"};
    // Running again from the same row would meet the same limit, so last takes the place of the
    // go-on sentence and points to the final row setting.
    case LinkFailure::RowOutOfRange:
      return {.because = u"行番号がシートの範囲を超えている",
              .last = u"最終行を、シートの最後の行以下にしてください。"};
    // RowFailed, RunFailed and ChosenFileFailed send these kinds to FileFailed before asking for
    // words. They are listed here to keep the switch complete, and would get the general text
    // below.
    case LinkFailure::FileNotFound:
    case LinkFailure::FileNotReadable:
    case LinkFailure::FileIsFolder:
    case LinkFailure::FileNotRegular:
    case LinkFailure::FileNotSpreadsheet:
    case LinkFailure::FileOpenAsOtherKind:
    case LinkFailure::FileInUse:
    case LinkFailure::FileStaleLock:
    case LinkFailure::FileBrokenLock:
    case LinkFailure::FileLockNotMade:
    case LinkFailure::Unexpected:
      break;
  }
  return {.because = u"予期しないエラーが発生した",
          .after = u"続くときは、開発元にお知らせください。"};
}

// A network cause: the reason as the user reads it, what to do, and the retry line's short form.
struct NetWords {
  // Null for NetCause::Other, which tells NoteOf to show the error's own name instead.
  const char16_t* reason;
  const char16_t* todo;
  // Stands inside the brackets of the RetryWait line, so it has to stay short. Causes may share
  // one: Reset, ClosedEarly and BrokeOff have different reasons but the same brief.
  const char16_t* brief;
};

NetWords NetWordsOf(NetCause cause) {
  switch (cause) {
    case NetCause::Offline:
      return {u"ネットワークにつながっていません", kCheckNetwork, u"ネットワーク未接続"};
    case NetCause::NetworkChanged:
      return {u"ネットワークが切り替わりました", kCheckNetwork, u"回線の切り替え"};
    case NetCause::AccessDenied:
      return {u"このパソコンの設定で通信が止められています", kCheckSecurity, u"通信の停止"};
    case NetCause::NameNotResolved:
      return {u"ヤフオクのアドレスが見つかりません", kCheckNetwork, u"アドレス不明"};
    case NetCause::Refused:
      return {u"ヤフオクに接続を拒否されました", kWaitAWhile, u"接続拒否"};
    case NetCause::Reset:
      return {u"接続がリセットされました", kWaitAWhile, u"接続が切れました"};
    case NetCause::ClosedEarly:
      return {u"応答がないまま接続が切れました", kWaitAWhile, u"接続が切れました"};
    case NetCause::BrokeOff:
      return {u"接続が途中で切れました", kWaitAWhile, u"接続が切れました"};
    case NetCause::TimedOut:
      return {u"ヤフオクから応答がありません", kCheckNetwork, u"応答なし"};
    case NetCause::ConnectFailed:
      return {u"接続に失敗しました", kCheckNetwork, u"接続失敗"};
    case NetCause::Unreachable:
      return {u"ヤフオクまでの経路が見つかりません", kCheckNetwork, u"経路なし"};
    case NetCause::Proxy:
      return {u"プロキシに接続できません", u"プロキシの設定を確かめてから", u"プロキシ接続失敗"};
    case NetCause::Certificate:
      return {u"安全な接続の証明書を確認できません",
              u"パソコンの日付と時刻が正しいか確かめてから", u"証明書エラー"};
    case NetCause::Secure:
      return {u"暗号化した通信を始められません", kCheckSecurity, u"暗号化した通信の失敗"};
    case NetCause::Blocked:
      return {u"ブラウザの設定で接続が止められています", kCheckSecurity, u"接続の停止"};
    case NetCause::Other:
      break;
  }
  return {nullptr, kCheckNetwork, u"接続失敗"};
}

// "FIRST\nNOTE\nTODO、GOON\nAFTER", the parts that are there.
std::u16string Box(const std::u16string& first, const Words& words, const std::u16string& note,
                   const std::u16string& goOn) {
  std::u16string text = first;
  if (!note.empty()) text += u"\n" + note;
  if (words.last) {
    text += u"\n" + std::u16string(words.last);
  } else {
    text += u"\n";
    if (words.todo) text += std::u16string(words.todo) + u"、";
    text += goOn;
  }
  // Added in both cases, since after stands apart from what the user is told to do.
  if (words.after) text += u"\n" + std::u16string(words.after);
  return text;
}

// Gives the cause line for a network failure and the record's own note otherwise. An empty result
// makes Box leave the line out.
std::u16string NoteOf(const LinkError& error, const Words& words) {
  // A null note has to become an empty text here, as a string cannot be built from a null pointer.
  if (error.failure() != LinkFailure::Network) return words.note ? words.note : u"";
  const NetWords net = NetWordsOf(error.netCause());
  // An unknown cause is told as the browser names it, for whoever helps the user.
  return u"原因：" + (net.reason ? std::u16string(net.reason)
                                 : u"ブラウザのエラー（" + error.subject() + u"）");
}

// Adds what the failure kind alone cannot tell. A Network failure with NetCause::Proxy, for
// example, keeps its first line but asks for the proxy settings to be checked instead of the
// connection.
Words WordsOf(const LinkError& error) {
  Words words = WordsOf(error.failure());
  if (error.failure() == LinkFailure::Network) {
    words.todo = NetWordsOf(error.netCause()).todo;
    // NoteOf prints the error's name for this cause, so the line can ask the user to pass that
    // name on.
    if (error.netCause() == NetCause::Other) {
      words.after = u"続くときは、エラーの名前を添えて開発元にお知らせください。";
    }
  }
  return words;
}

// Decides between FileFailed and the Words path, so it has to agree with the cases in FileFailed.
// A kind added here without a case there would be told as a file not found; one left out here
// would get the general text of WordsOf.
bool IsFileFailure(LinkFailure failure) {
  switch (failure) {
    case LinkFailure::FileNotFound:
    case LinkFailure::FileNotReadable:
    case LinkFailure::FileIsFolder:
    case LinkFailure::FileNotRegular:
    case LinkFailure::FileNotSpreadsheet:
    case LinkFailure::FileOpenAsOtherKind:
    case LinkFailure::FileInUse:
    case LinkFailure::FileStaleLock:
    case LinkFailure::FileBrokenLock:
    case LinkFailure::FileLockNotMade:
      return true;
    default:
      return false;
  }
}

// The named file's box: its name in the first line, the folder (or its lock file) on a line of
// its own. chosen: the file command's box, which the user answers by choosing again.
std::u16string FileFailed(const LinkError& error, bool chosen) {
  const LinkFailure failure = error.failure();
  // For the file kinds the subject is read as a path, and detail() as the lock file.
  const std::u16string& path = error.subject();
  // Only the endings that ask for another try use this. The others send the user to 「ファイルを指定」 or
  // name the accepted file types, whichever way the file was given.
  const std::u16string again =
      chosen ? u"もう一度ファイルを指定してください。" : u"もう一度取得ボタンを押してください。";
  // Slashes at the end are dropped so that the last part is the name: "/data/books/" gives name
  // "books" and folder "/data". The size test keeps a lone "/" from becoming empty.
  std::u16string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == u'/') trimmed.pop_back();
  const size_t slash = trimmed.rfind(u'/');
  const std::u16string name = slash == std::u16string::npos ? trimmed : trimmed.substr(slash + 1);
  // A path without a slash has no folder, and its place line is left out. A slash at index 0 needs
  // its own case: "/a.xlsx" lies in "/", where substr(0, 0) would give an empty folder.
  const std::u16string folder = slash == std::u16string::npos ? u""
                                : slash == 0                  ? u"/"
                                                              : trimmed.substr(0, slash);
  std::u16string first, todo, place = folder.empty() ? u"" : u"場所：" + folder;
  switch (failure) {
    case LinkFailure::FileOpenAsOtherKind:
      first = u"ファイル「" + name + u"」は表計算ソフトで文書として開かれています。";
      todo = u"その文書を閉じてから、" + again;
      break;
    case LinkFailure::FileInUse:
      first = u"ブック「" + name + u"」はほかの人またはほかのプログラムが開いています。";
      todo = u"そちらで閉じてから、" + again;
      break;
    case LinkFailure::FileStaleLock:
      first = u"ブック「" + name + u"」に、異常終了で残ったロックファイルがあります。";
      // Replaces the folder, because the file the user has to deal with is the lock file and not
      // the workbook.
      place = u"ロックファイル：" + error.detail();
      todo = u"このロックファイルを削除してから、" + again;
      break;
    case LinkFailure::FileBrokenLock:
      first = u"ブック「" + name + u"」のロックファイルが壊れているため開けません。";
      place = u"ロックファイル：" + error.detail();
      todo = u"このロックファイルを削除してから、" + again;
      break;
    case LinkFailure::FileLockNotMade:
      first = u"ブック「" + name + u"」のロックファイルを作れないため開けません。";
      place = u"ロックファイル：" + error.detail();
      todo = u"フォルダーの権限を確かめてから、" + again;
      break;
    case LinkFailure::FileNotReadable:
      first = u"ファイル「" + name + u"」を開く権限がありません。";
      todo = u"ファイルの権限を確かめるか、「ファイルを指定」で選び直してください。";
      break;
    case LinkFailure::FileIsFolder:
      first = u"「" + name + u"」はフォルダーです。";
      todo = u"「ファイルを指定」で、ブックのファイルを選んでください。";
      break;
    case LinkFailure::FileNotRegular:
      first = u"「" + name + u"」は開けるファイルではありません。";
      todo = u"「ファイルを指定」で選び直してください。";
      break;
    case LinkFailure::FileNotSpreadsheet:
      first = u"「" + name + u"」は表計算ファイルではないため開けません。";
      todo = u".xlsx・.xls・.ods・.csvのファイルを指定してください。";
      break;
    // The case of FileNotFound, and of any kind without words of its own.
    default:
      first = u"ファイル「" + name + u"」が見つかりません。";
      todo = u"「ファイルを指定」で選び直してください。";
      break;
  }
  return first + (place.empty() ? u"" : u"\n" + place) + u"\n" + todo;
}

// A line longer than a box holds, broken after its last 「、」 that leaves the part before within
// the box: Qt would break it anywhere, inside a word. Widths in quarters of a full-width
// character's: a half-width one is about two thirds of it.
constexpr int kBoxUnits = 108;

// Characters below U+2E80 and half-width katakana count 2, the rest 3. A line of kBoxUnits
// therefore holds 54 of the narrow ones or 36 of the wide ones.
int UnitsOf(char16_t c) { return c < 0x2E80 || (c >= 0xFF61 && c <= 0xFF9F) ? 2 : 3; }

// Copies the text while adding up the width of the current line, and remembers the latest comma as
// a place to go back to. A line without a comma stays whole, however long it is.
std::u16string Broken(const std::u16string& text) {
  std::u16string out;
  int units = 0;
  size_t lastComma = std::u16string::npos;  // in out, of the current line
  int unitsAtComma = 0;
  for (char16_t c : text) {
    // Line ends already in the text start the count afresh, and a comma of the line before must
    // not be used for the new one.
    if (c == u'\n') {
      out += c;
      units = 0;
      lastComma = std::u16string::npos;
      continue;
    }
    out += c;
    units += UnitsOf(c);
    // The position is taken after the comma was appended, so the break goes behind it. Both
    // assignments depend on the if, being joined by the comma operator.
    if (c == u'、') lastComma = out.size(), unitsAtComma = units;
    // If the last comma ended at 60 units and a character brings the line to 109, the break goes
    // after that comma and the new line starts with 109 - 60 = 49 units.
    if (units > kBoxUnits && lastComma != std::u16string::npos) {
      out.insert(lastComma, 1, u'\n');
      units -= unitsAtComma;
      // The part carried over holds no comma, since a later one would have been remembered
      // instead. The insertion also shifted the text behind this index.
      lastComma = std::u16string::npos;
    }
  }
  return out;
}

// What the user typed, shortened where it would not fit the box's line.
std::u16string Typed(const std::u16string& typed) {
  // Counted in UTF-16 code units: "123456789012" is shown as "1234567890…", while ten digits
  // appear in full.
  constexpr size_t kShown = 10;
  return typed.size() <= kShown ? typed : typed.substr(0, kShown) + u"…";
}

}  // namespace

// The box's name is part of the sentence and also picks the example: 11 for the final row, 2 for
// the start row. Only a text of length zero is told as empty; blanks are quoted back like other
// input.
static std::u16string UnbrokenBadRowBox(const std::u16string& box, const std::u16string& typed) {
  const std::u16string example = box == kRowBoxFinal ? u"11" : u"2";
  const std::u16string what = typed.empty() ? box + u"が空欄です。"
                                            : box + u"「" + Typed(typed) + u"」は行番号として読めません。";
  return what + u"\n数字だけ（例：" + example + u"）を入力してください。";
}

static std::u16string UnbrokenBadWait(const std::u16string& typed) {
  const std::u16string what = typed.empty()
                                  ? std::u16string(u"待ち時間が空欄です。")
                                  : u"待ち時間「" + Typed(typed) + u"」は秒数として読めません。";
  return what + u"\n数字だけ（例：5）を入力してください。\n待たないときは0にします。";
}

// Shows both numbers, as in 「開始行（12）が最終行（5）より大きくなっています。」, so that the user sees which of them to
// correct.
static std::u16string UnbrokenStartAfterFinal(int start, int final) {
  return u"開始行（" + Count(start) + u"）が最終行（" + Count(final) +
         u"）より大きくなっています。\n開始行は最終行以下にしてください。";
}

static std::u16string UnbrokenRobotCheck(int row) {
  return Row(row) +
         u"の検索でロボット確認が表示されました。\nPelmoraのブラウザで確認を済ませてから、OKを押して"
         u"ください。\nキャンセルを押すと、" +
         Row(row) + u"で中断します。";
}

// File kinds have to leave first, because WordsOf has only the general text for them. The row is
// named both where the run stopped and where to go on.
static std::u16string UnbrokenRowFailed(int row, const LinkError& error) {
  if (IsFileFailure(error.failure())) return FileFailed(error, false);
  const Words words = WordsOf(error);
  // The brackets make a string of the inner part first; two plain character pointers cannot be
  // added.
  const std::u16string first = words.because
                                   ? words.because + (u"ため、" + Row(row)) + u"で中断しました。"
                                   : std::u16string(words.state);
  return Box(first, words, NoteOf(error, words), Row(row) + u"から再実行してください。");
}

// No row has been reached, so the first line says the run could not start and the go-on sentence
// names the button instead of a row.
static std::u16string UnbrokenRunFailed(const LinkError& error) {
  if (IsFileFailure(error.failure())) return FileFailed(error, false);
  const Words words = WordsOf(error);
  const std::u16string first = words.because
                                   ? words.because + std::u16string(u"ため、始められませんでした。")
                                   : std::u16string(words.state);
  return Box(first, words, NoteOf(error, words), u"もう一度取得ボタンを押してください。");
}

static std::u16string UnbrokenChosenFileFailed(const LinkError& error) {
  // true makes the text end by asking for another file, where the run's own boxes ask for the
  // button.
  if (IsFileFailure(error.failure())) return FileFailed(error, true);
  // The file command's only other failure: no office at the end.
  return u"表計算ソフトを起動できなかったため、ファイルを開けませんでした。\n"
         u"そのまま取得ボタンを押すと、表計算ソフトを起動してファイルを開きます。";
}

// A sign found on the page is more exact than the HTTP status and is looked at first; the status
// decides only when there is no sign.
static std::u16string UnbrokenSiteRefused(int row, const Refusal& refusal) {
  const std::u16string goOn = Row(row) + u"から再実行してください。";
  const std::u16string stopped = u"ため、" + Row(row) + u"で中断しました。\n";
  // Shared by the AccessLimit sign and status 429, so that both give the same advice. It captures
  // the local texts by reference and is only called within this function.
  const auto limited = [&] {
    return u"ヤフオクにアクセスを制限された" + stopped +
           u"1時間ほど待ち、待ち時間を長めにしてから、" + goOn;
  };
  if (refusal.sign) {
    switch (*refusal.sign) {
      case refusals::Kind::RegionBlock:
        return u"お使いの地域からはヤフオクを利用できない" + stopped +
               u"日本国内の回線から接続してください（VPNはオフに）。\n" + goOn;
      case refusals::Kind::Login:
        return u"ヤフオクのログイン画面が表示された" + stopped +
               u"Pelmoraのブラウザでログインしてから、" + goOn;
      case refusals::Kind::Verification:
        return u"ヤフオクがロボット確認を求めた" + stopped +
               u"Pelmoraのブラウザで確認を済ませてから、" + goOn;
      case refusals::Kind::AccessLimit:
        return limited();
    }
  }
  // 429 is HTTP's "Too Many Requests", a limit on access even when the page shows no sign of one.
  if (refusal.status == 429) return limited();
  return u"ヤフオクがエラー（" + Count(refusal.status) + u"）を返した" + stopped +
         u"しばらく待ってから、" + goOn;
}

// The marker is inserted whole, unlike typed input, because a shortened one would be of less use
// in the report.
static std::u16string UnbrokenUnreadablePage(int row, const std::u16string& marker) {
  return Row(row) +
         u"のページから数値を読み取れませんでした。\n"
         u"ヤフオクのページの作りが変わった可能性があります。\n"
         u"Pelmoraのブラウザでページを保存して（Ctrl+S）、\n"
         u"このメッセージと一緒に開発元にお知らせください。\n"
         u"見つからなかった目印：「" +
         marker + u"」\n続きは、" + Row(row) + u"から再実行できます。";
}

// Names the loading and network failures one by one; the other kinds share the last text.
std::u16string ShortCause(const LinkError& error) {
  switch (error.failure()) {
    case LinkFailure::LoadTimedOut:
      return u"読み込み時間切れ";
    case LinkFailure::LoadBrokeOff:
      return u"読み込み失敗";
    case LinkFailure::Network:
      return NetWordsOf(error.netCause()).brief;
    default:
      return u"ブラウザのエラー";
  }
}

// Follows the same order as SiteRefused, sign before status, so that the retry line and the final
// box agree on the cause.
std::u16string ShortCause(const Refusal& refusal) {
  if (refusal.sign) {
    switch (*refusal.sign) {
      case refusals::Kind::RegionBlock:
        return u"地域制限";
      case refusals::Kind::Verification:
        return u"ロボット確認";
      case refusals::Kind::Login:
        return u"ログイン画面";
      case refusals::Kind::AccessLimit:
        return u"アクセス制限中";
    }
  }
  if (refusal.status == 429) return u"アクセス制限中";
  // Bad gateway, service unavailable and gateway timeout are told as a busy site. Another code is
  // shown by its number, such as 「エラー（500）」.
  if (refusal.status == 502 || refusal.status == 503 || refusal.status == 504) {
    return u"ヤフオクが混雑中";
  }
  return u"エラー（" + Count(refusal.status) + u"）";
}

// Units that are zero or too fine are left out, not rounded: 3725 seconds are 1 hour, 2 minutes
// and 5 seconds and read 「1時間2分」, while 7205 read 「2時間」. A negative span reads 「0秒」.
std::u16string Duration(long long seconds) {
  if (seconds < 0) seconds = 0;
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  // From an hour on the seconds only crowd the line, from ten hours on the minutes too.
  if (h >= 10) return Count(h) + u"時間";
  if (h > 0) return Count(h) + u"時間" + (m > 0 ? Count(m) + u"分" : u"");
  if (m > 0) return Count(m) + u"分" + (s > 0 ? Count(s) + u"秒" : u"");
  return Count(s) + u"秒";
}

std::u16string TitleProgress(long long done, long long total) {
  return Count(done) + u"/" + Count(total) + u"行";
}

namespace {
// "total行中n行完了"
std::u16string Done(long long done, long long total) {
  // Total comes first here, the reverse of TitleProgress: done 5 and total 20 read 「20行中5行完了」.
  return Count(total) + u"行中" + Count(done) + u"行完了";
}
}  // namespace

std::u16string WorkingRow(int row, long long done, long long total, long long secondsLeft) {
  std::u16string line = Row(row) + u"を取得中（" + Done(done, total);
  // Under a second left still reads as some time left.
  if (secondsLeft >= 0) line += u"・残り約" + Duration(secondsLeft < 1 ? 1 : secondsLeft);
  // The bracket opened before the progress is closed here, with or without the time left. For row
  // 7 with 90 seconds left: 「7行目を取得中（20行中5行完了・残り約1分30秒）」.
  return line + u"）";
}

// A countdown that has run below zero still reads 「あと0秒」, since Duration raises negative values to
// zero.
std::u16string PaceWait(int row, long long seconds, long long done, long long total) {
  return Row(row) + u"の検索まであと" + Duration(seconds) + u"（" + Done(done, total) + u"）";
}

std::u16string RetryWait(int row, long long seconds, const std::u16string& cause, int retry,
                         int retries) {
  // With cause 「応答なし」, retry 2 of 3 and 30 seconds: 「7行目：30秒後に再検索（応答なし、2/3回目）」.
  return Row(row) + u"：" + Duration(seconds) + u"後に再検索（" + cause + u"、" + Count(retry) +
         u"/" + Count(retries) + u"回目）";
}

std::u16string RobotWait(int row) { return Row(row) + u"：ロボット確認が済むのを待っています"; }

std::u16string LoginWait(int row) { return Row(row) + u"：ログインを待っています"; }

namespace {
// A long span as a person says it, rounded up: "約3時間", "約1時間30分", "約2日".
std::u16string RoughSpan(long long seconds) {
  // Adding 59 before dividing rounds up, so that nobody is told to come back too early: 61 seconds
  // become 2 minutes.
  const long long minutes = (seconds + 59) / 60;
  if (minutes < 60) return u"約" + Count(minutes) + u"分";
  const long long hours = minutes / 60, rest = minutes % 60;
  // Up to two days the span is told in hours, as 「約1時間30分」 for 5400 seconds. From there it is told
  // in days, where 49 hours give (49 + 23) / 24 = 3.
  if (hours < 48) {
    return u"約" + Count(hours) + u"時間" + (rest > 0 ? Count(rest) + u"分" : u"");
  }
  return u"約" + Count((hours + 23) / 24) + u"日";
}
}  // namespace

static std::u16string UnbrokenLoginCheck(int row) {
  return u"ヤフオクのログイン画面が表示されました。\nPelmoraのブラウザでログインしてから、OKを押して"
         u"ください。\nキャンセルを押すと、" +
         Row(row) + u"で中断します。";
}

static std::u16string UnbrokenWaitTooLong(int row, long long seconds) {
  // The text is used twice, the second time without its first character 「約」: 「約1時間30分」, then
  // 「1時間30分たってから」. RoughSpan must therefore keep starting with exactly that one character.
  const std::u16string span = RoughSpan(seconds);
  return u"ヤフオクから" + span + u"は検索しないよう求められたため、" + Row(row) +
         u"で中断しました。\n" + span.substr(1) + u"たってから、" + Row(row) +
         u"から再実行してください。";
}

std::u16string Completed(long long rows, long long seconds) {
  return Count(rows) + u"行を取得しました（所要時間" + Duration(seconds) + u"）";
}

std::u16string EndedAt(int row) { return Row(row) + u"で中断しました"; }

std::u16string EmptyKeywordAt(int row) { return Row(row) + u"のキーワードが空欄のため終了しました"; }

// Every box as the user meets it: broken by hand wherever a line would be too long.
std::u16string BadRowBox(const std::u16string& box, const std::u16string& typed) { return Broken(UnbrokenBadRowBox(box, typed)); }
std::u16string BadWait(const std::u16string& typed) { return Broken(UnbrokenBadWait(typed)); }
std::u16string StartAfterFinal(int start, int final) { return Broken(UnbrokenStartAfterFinal(start, final)); }
std::u16string RobotCheck(int row) { return Broken(UnbrokenRobotCheck(row)); }
std::u16string LoginCheck(int row) { return Broken(UnbrokenLoginCheck(row)); }
std::u16string WaitTooLong(int row, long long seconds) {
  return Broken(UnbrokenWaitTooLong(row, seconds));
}
// Breaking comes last, when the row and any file name or path are in place, because their length
// decides whether a line is too long.
std::u16string RowFailed(int row, const LinkError& error) { return Broken(UnbrokenRowFailed(row, error)); }
std::u16string RunFailed(const LinkError& error) { return Broken(UnbrokenRunFailed(error)); }
std::u16string ChosenFileFailed(const LinkError& error) { return Broken(UnbrokenChosenFileFailed(error)); }
std::u16string SiteRefused(int row, const Refusal& refusal) { return Broken(UnbrokenSiteRefused(row, refusal)); }
std::u16string UnreadablePage(int row, const std::u16string& marker) { return Broken(UnbrokenUnreadablePage(row, marker)); }

}  // namespace pelmora::messages
