// Runs every registered test class of the window in one application.
#include <QApplication>
#include <QtTest>

#include "app_test.h"

namespace pelmora::apptest {
std::vector<TestFactory>& Registry() {
  static std::vector<TestFactory> factories;
  return factories;
}
}  // namespace pelmora::apptest

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failures = 0;
  for (const auto& make : pelmora::apptest::Registry()) {
    const std::unique_ptr<QObject> test = make();
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
