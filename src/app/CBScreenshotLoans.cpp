// The loan manager's pictures, opened from the toolbar as a person would: in loan mode with a
// loaner chosen and a barcode typed (the overdue row red, the history filled, the scanner
// status), and switched to return mode with a barcode typed.

#include "CBScreenshotSteps.h"
#include "shell/CBApplication.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

namespace {

QWidget* loanManager()
{
    return CBVisibleTopLevel("LoanManager");
}

// Gives null while the window is not up, or when no child has both this name and this type, so the
// steps can ask at any time.
template <typename T>
T* inLoanManager(const char* name)
{
    QWidget* window = loanManager();
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// A missing field is passed over without a sign, and the step goes on.
void typeInto(const char* field, const QString& text)
{
    auto* edit = inLoanManager<QLineEdit>(field);
    if (edit)
        CBTypeKeys(edit, text);
}

// The toolbar's Loan Manager, then the window with its tables filled.
QList<CBScreenshotStep> openFromToolbar()
{
    return {
        {QStringLiteral("the toolbar's Loan Manager"), nullptr,
         [] {
             QWidget* main = CBApplication::sharedApplication()->mainWindow();
             if (auto* item = main ? main->findChild<QAction*>(QStringLiteral("loanManager")) : nullptr)
                 item->trigger();
         }},
        {QStringLiteral("the loan manager with its loans"),
         [] {
             // An empty loans table or an empty history keeps this step waiting, as each table
             // must hold at least one row.
             auto* outstanding = inLoanManager<QTableView>("outstandingLoansTableView");
             auto* history = inLoanManager<QTableView>("loanHistoryTableView");
             return outstanding && history && outstanding->model()->rowCount() > 0 && history->model()->rowCount() > 0;
         },
         nullptr},
    };
}

QList<CBScreenshotStep> lendScene()
{
    QList<CBScreenshotStep> steps = openFromToolbar();
    steps.append({QStringLiteral("a loaner chosen and a barcode typed"), nullptr, [] {
                      if (auto* loaners = inLoanManager<QComboBox>("loanComboBox")) {
                          // findText() gives -1 when the name is missing, and the box then keeps
                          // the choice it had.
                          const int ann = loaners->findText(QStringLiteral("Ann Berg"));
                          if (ann >= 0) {
                              // setCurrentIndex() changes the choice but does not emit activated,
                              // which Qt keeps for a choice made by the user. It is emitted by
                              // hand so that whatever listens for a user's choice runs as well.
                              loaners->setCurrentIndex(ann);
                              Q_EMIT loaners->activated(ann);
                          }
                      }
                      typeInto("barcodeField", QStringLiteral("724384260415"));
                  }});
    steps.append({QStringLiteral("the Loan button enabled"),
                  [] {
                      auto* lend = inLoanManager<QPushButton>("loanButton");
                      return lend && lend->isEnabled();
                  },
                  nullptr});
    steps.append({QStringLiteral("the window settled"), CBScreenshotAfter(1000), nullptr});
    return steps;
}

QList<CBScreenshotStep> returnScene()
{
    QList<CBScreenshotStep> steps = openFromToolbar();
    steps.append({QStringLiteral("return mode"), nullptr, [] {
                      if (auto* mode = inLoanManager<QPushButton>("returnModeButton"))
                          mode->click();
                      // The mode is switched before the barcode is typed, so that the keys arrive
                      // after the click on the return mode button.
                      typeInto("barcodeField", QStringLiteral("094638246817"));
                  }});
    steps.append({QStringLiteral("the Return button enabled"),
                  [] {
                      // findChild() also finds hidden children, so finding the button enabled is
                      // not enough: it must be visible too before the window counts as being in
                      // return mode.
                      auto* giveBack = inLoanManager<QPushButton>("returnButton");
                      return giveBack && giveBack->isVisible() && giveBack->isEnabled();
                  },
                  nullptr});
    steps.append({QStringLiteral("the window settled"), CBScreenshotAfter(1000), nullptr});
    return steps;
}

} // namespace

CB_SCREENSHOT_SCENE(QStringLiteral("loans-lend"), lendScene)
CB_SCREENSHOT_SCENE(QStringLiteral("loans-return"), returnScene)
