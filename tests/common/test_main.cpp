#include "CBFreshUserDefaults.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Shared state every test starts from anew.
class FreshStatePerTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override { m_defaults.begin(); }
    void OnTestEnd(const ::testing::TestInfo&) override { m_defaults.end(); }

private:
    CBFreshUserDefaults m_defaults;
};

} // namespace

// Every suite runs inside a Qt application, so main-thread calls, timers and widgets work.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The details pane's web engine: its sandbox cannot start as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStatePerTest);
    return RUN_ALL_TESTS();
}
