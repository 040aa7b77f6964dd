// The run's messages: a cause that says what to do keeps that part out of the parenthesis.
#include "scrape/messages.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Messages, WhatToDoFollowsTheParenthesis) {
  struct Case {
    std::u16string cause, row, run;
  };
  const Case cases[] = {
      {u"ブラウザが応答しません", u"3行目で処理を中断しました（ブラウザが応答しません）。",
       u"処理を中断しました（ブラウザが応答しません）。"},
      {u"欄がありません。閉じてから、再実行してください",
       u"3行目で処理を中断しました（欄がありません）。閉じてから、再実行してください。",
       u"処理を中断しました（欄がありません）。閉じてから、再実行してください。"},
      // Ended already, or nothing after the stop: never a doubled or dangling 。.
      {u"欄がありません。再実行してください。",
       u"3行目で処理を中断しました（欄がありません）。再実行してください。",
       u"処理を中断しました（欄がありません）。再実行してください。"},
      {u"欄がありません。", u"3行目で処理を中断しました（欄がありません）。",
       u"処理を中断しました（欄がありません）。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messages::RowFailed(3, c.cause), c.row);
    EXPECT_EQ(messages::RunFailed(c.cause), c.run);
  }
  EXPECT_EQ(messages::SiteRefused(12, u"HTTP 503"),
            u"12行目で処理を中断しました（サイトが検索に応じませんでした：HTTP 503）。");
}

TEST(Messages, AnUnreadablePageNamesTheMarkerAndWhatToDo) {
  EXPECT_EQ(messages::UnreadablePage(7, u"約"),
            u"7行目のページから数値を読み取れませんでした（「約」が見つかりません）。"
            u"ヤフオクのページの作りが変わった可能性があります。Pelmoraのブラウザに表示されている"
            u"ページを保存して（Ctrl+S）、開発元にお知らせください。");
}

}  // namespace
}  // namespace pelmora
