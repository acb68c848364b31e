#pragma once

// The two small panels through which the edit screen takes one link: a web address or a local
// file, with a description (and, for a file, its type). Their fields are bound to the screen's
// linkURL, linkDescription and linkTypeID; OK is available while the screen's linkPanelOKEnabled
// is true. The screen runs them modally and reads its own values after OK.

#include <QDialog>

class CBEditItemWithOutletsBase;
class QComboBox;
class QLineEdit;
class QPushButton;

class CBLinkPanel : public QDialog
{
public:
    enum class Kind { Online, Local };
    CBLinkPanel(CBEditItemWithOutletsBase* screen, Kind kind, QWidget* parent);
    ~CBLinkPanel() override;

    Kind kind() const { return m_kind; }
    // The field that takes the keyboard when the panel opens.
    QWidget* initialFirstResponder() const;

protected:
    // Escape and the close button cancel through the screen, so its modal run ends with 0.
    void reject() override;

private:
    void showTypeOfScreen();

    CBEditItemWithOutletsBase* m_screen;
    Kind m_kind;
    QComboBox* m_typePopUp = nullptr;
    QLineEdit* m_urlField = nullptr;
    QLineEdit* m_descriptionField = nullptr;
    int m_typeObservation = 0;
};
