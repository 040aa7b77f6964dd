// Runs every registered test class of the window in one application. A first argument naming a
// class ("ChoiceTest") runs that class alone, with the remaining arguments (test functions,
// QtTest options).
#include <signal.h>

#include <QApplication>
#include <QtTest>
#include <vector>

#include "app/translations.h"
#include "app_test.h"

namespace pelmora::apptest {
std::vector<TestFactory>& Registry() {
  static std::vector<TestFactory> factories;
  return factories;
}
}  // namespace pelmora::apptest

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // as the program does
  QApplication app(argc, argv);
  pelmora::LoadQtTranslations(app);  // as the program does
  std::vector<char*> args(argv, argv + argc);
  QString only;
  if (args.size() > 1 && QString::fromLocal8Bit(args[1]).endsWith("Test")) {
    only = QString::fromLocal8Bit(args[1]);
    args.erase(args.begin() + 1);
  }
  int failures = 0, ran = 0;
  for (const auto& make : pelmora::apptest::Registry()) {
    const std::unique_ptr<QObject> test = make();
    const QString name = QString::fromLatin1(test->metaObject()->className());
    if (!only.isEmpty() && !name.endsWith("::" + only)) continue;
    ++ran;
    failures += QTest::qExec(test.get(), int(args.size()), args.data());
  }
  return failures == 0 && ran > 0 ? 0 : 1;
}
