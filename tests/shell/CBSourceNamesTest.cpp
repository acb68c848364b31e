// Code names selectors, classes and value transformers by text too, not only the product's tables:
// performSelector, respondsToSelector, CBClass::instantiate, the window factories. A name that
// finds nothing is passed over with a debug line, so a misspelt one looks exactly like work
// missing. This reads every source file of src/, finds each name the code passes as text, works
// out what receives it and resolves it there. A name that resolves nowhere must stand on
// kPendingSourceNames with the work that will supply it; a pending name that resolves, or that the
// code no longer names, must leave the list. A name the code passes on from elsewhere (a table, a
// parameter) must be accounted for in kNamesFromElsewhere.

#include "platform/CBObject.h"
#include "platform/CBValueTransformer.h"
#include "CBTestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Names that resolve nowhere yet, keyed "<receiver> <selector>" (the receiver is the class the
// code sends it to, "any" when the code cannot tell) or "class <name>", "transformer <name>".
// Each group names the work that supplies its names; that work takes them off.
const QSet<QString> kPendingSourceNames = {
    // None at present: every name the code sends resolves.
};

// Names the code passes on without writing them at the call: each "<file> <argument>" with where
// its names come from (a table walked by CBRegistryNamesTest, or a helper whose callers this test
// reads as the call forms below).
const QMap<QString, QString> kNamesFromElsewhere = {
    {"shell/CBDocumentTools.cpp QLatin1String(selector)",
     "the tool commands' lists in that file: the document's own commands, the delegate's loan commands, the main window's refreshes"},
    {"shell/CBDocumentTools.cpp className", "toolClassFor's table of window classes"},
    {"cloudsync/CBMobileExport.cpp record.serialiser", "the lookup-export records' serialisers (CBRegistryNamesTest)"},
    {"filelinks/CBFileLink.cpp setter", "acceptsSetter's parameter: the update-files records' setters and the pick-list image setters"},
    {"settings/CBLookupItemList.cpp record.className", "the edit-lookup records' classes (CBRegistryNamesTest)"},
    {"settings/CBLookupItemListChanges.cpp selector", "the edit-lookup records' merge selectors (CBRegistryNamesTest)"},
    // The call forms themselves, and helpers whose callers are read as call forms above.
    {"platform/CBValueTransformer.cpp className", "valueTransformerForName's own lookup"},
    {"shell/CBWindowController.cpp className", "the window factories' own parameter"},
    {"shell/CBWindowController.cpp m_selector", "beginSheetWindowWithSubClass's end selector"},
    {"shell/CBDocument.cpp selector", "tellMainWindow's parameter"},
    {"formats/XMLStreamParser.cpp action.value()", "setStartCallback's and setCompleteCallback's parameter"},
    {"mainwindow/CBLayoutWindowController.cpp selector", "performCommand's parameter"},
    {"mainwindow/CBLayoutWindowControllerFolders.cpp selector", "performIfPresent's parameter"},
    {"mainwindow/CBLayoutWindowControllerDetails.cpp selector", "askDelegate's parameter"},
    {"mainwindow/CBLayoutWindowControllerMenus.cpp className", "isWindowClassAvailable's parameter"},
    {"mainwindow/CBLayoutWindowControllerMenus.cpp selector", "the action makeMenuItem and fillSetMenu gave the item"},
    {"mainwindow/CBLayoutWindowControllerMenus.cpp actionOf(item)", "a menu item copied with its action"},
    {"mainwindow/CBLayoutWindowControllerContextMenu.cpp selector", "sendIfAnswered's parameter (a call form)"},
    {"mainwindow/CBLayoutWindowControllerContextMenu.cpp entry.selector",
     "tableMenuEntries, whose every selector CBListContextMenuTest asks the window"},
    {"mainwindow/CBLayoutWindowControllerContextMenu.cpp command",
     "the list menu's forwarding table, whose every command CBListContextMenuCommandsTest asks the document and the delegate"},
    {"mainwindow/CBLayoutWindowControllerToolbar.cpp selector", "the toolbar table's selector (read below)"},
    {"mainwindow/CBLayoutWindowControllerToolbar.cpp QLatin1String(entry->windowClass)", "the toolbar table (read below)"},
    {"mainwindow/CBLayoutWindowControllerToolbar.cpp QLatin1String(entry->selector)", "the toolbar table (read below)"},
    {"mainwindow/CBMainMenuBar.cpp selector", "the menu bar's table (read below)"},
    {"shell/CBApplication.cpp QLatin1String(selector)", "fieldNames's and the menu actions' own tables of selectors"},
    {"shell/CBMusicDelegateCommands.cpp selector", "forwardToMainWindow's parameter"},
    {"shell/CBApplicationDelegateCommands.cpp selector", "tellMainWindow's parameter"},
    {"shell/CBApplicationDelegateCommands.cpp operation", "the forwarding table (read below)"},
    {"shell/CBApplicationDelegateCommands.cpp QLatin1String(forward.operation)", "the forwarding table (read below)"},
    {"shell/CBApplication.cpp className", "runModalOverMainWindow's parameter"},
    {"shell/CBApplicationDelegateLaunchers.cpp className", "runLauncherWindow's parameter (a call form)"},
    {"shell/CBApplicationDelegateLaunchers.cpp selector", "tellMainWindow's and forwardToolCommand's parameters: kToolCommands"},
    {"shell/CBApplicationDelegateLaunchers.cpp action", "launcherAvailable's parameter: a tool command of kToolCommands"},
    {"shell/CBApplicationDelegateLaunchers.cpp page", "showPreferencesPage's parameter, one of kPreferencePages"},
    {"shell/CBDocumentXMLImport.cpp className", "\"CBXMLImportItemsCounter\" and \"CBXMLImport\", the XML import's workers"},
    {"mainwindow/CBLayoutWindowControllerInList.cpp QLatin1String(className)",
     "makePopup's parameter: the three popup classes of CBPopupWindows, named at its calls"},
    {"shell/CBDocumentEditing.cpp sheetClass", "editItems's parameter: the album sheet, or a test's"},
    {"shell/CBDocumentAdding.cpp selector", "sendIfAnswered's parameter (a call form)"},
    {"shell/CBDocumentAdding.cpp addWindowClassName()", "\"CBAddAutomatically\" and the product's name (class CBAddAutomaticallyMusic)"},
    {"shell/CBMusicDocumentRepairs.cpp removeSelector", "removePersonBlanks:key:removeSelector:'s parameter"},
    {"edit/CBEditItemWithOutletsBase.cpp selector", "tellUdfTab's parameter"},
    {"edit/CBEditSubItemPanelWithOutlets.cpp selector", "sendToUdfTab's parameter (read below)"},
    {"edit/CBEditItemWithOutletsBase.cpp page", "showPreferencesPage's parameter, one of kPreferencePages"},
    {"edit/CBProxyLookupListItem.cpp name", "forward's callers: the image search's four questions"},
    {"edit/CBEditItemWithOutletsBaseLookup.cpp record.proxyClassName", "the proxy table"},
    {"edit/CBEditItemWithOutletsPersons.cpp k.rowClass", "the person tables' kinds: row classes of CBProxyRows.h"},
    // The sub-item panel's accessors and actions for its person tables, from the kinds.
    {"edit/CBEditItemWithOutletsPersons.cpp personKind(other).panelTable", "the person tables' kinds"},
    {"edit/CBEditItemWithOutletsPersons.cpp personKind(other).panelRemove", "the person tables' kinds"},
    {"edit/CBEditItemWithOutletsPersons.cpp personKind(other).panelComboBox", "the person tables' kinds"},
    {"edit/CBEditItemWithOutletsPersons.cpp k.panelComboBox", "the person tables' kinds"},
    {"edit/CBEditItemWithOutletsPersons.cpp k.panelAdd", "the person tables' kinds"},
    {"edit/CBEditItemWithOutletsPersons.cpp k.panelButton", "the person tables' kinds"},
    {"edit/CBEditItemWithOutletsPersons.cpp target", "the person tables' kinds, or getTitleSortField"},
    {"edit/CBEditSubItemPanelWithOutletsLists.cpp QLatin1String(kRoles[list].rowClass)",
     "the sub-item panel's role lists: row classes of CBProxyRows.h"},
    {"edit/CBEditSubItemPanelWithOutletsLists.cpp QStringLiteral(\"remove%1:\").arg(relation)",
     "the sub-item panel's role lists: the wrappers' remove mutators (CB_WRAPPER_RELATION)"},
    {"foundation/CBItemXMLLoading.cpp selector", "CBSendToManyMutator's parameter: the edit rows' add and remove mutators"},
    // Transformer names set as a field ("valueTransformerName = ..."), read as literals where set.
    {"platform/CBBinding.cpp m_options.valueTransformerName", "a binding's options"},
    {"platform/CBItemModelColumns.cpp column.valueTransformerName", "a list column's model"},
    {"foundation/CBItemXMLLoading.cpp metadata.valueTransformerName", "the XML parsing table"},
    {"foundation/CBItemXMLLoading.cpp record.valueTransformerName", "the XML import table"},
    {"store/CBManagedObjectContext.cpp a->valueTransformerName()", "the data model's transformable attributes"},
    // The product's tables, walked by CBRegistryNamesTest.
    {"foundation/CBItemXMLLoading.cpp getter", "the XML parsing table"},
    {"foundation/CBItemXMLLoading.cpp setter", "the XML parsing table"},
    {"foundation/CBItemXMLLoading.cpp metadata.parseSelector", "the XML parsing table"},
    {"lookup/CBSearchResult.cpp record.parseSelector", "the XML parsing table's search rows"},
    {"lookup/CBSearchResult.cpp selector", "sendIfAnswered's parameter (a call form)"},
    {"lookup/CBSearchTab.cpp selector", "sendIfAnswered's parameter (a call form), also through tellAddController"},
    {"foundation/CBCollectibleXML.cpp serialiser", "the export tables"},
    {"foundation/CBCollectibleXML.cpp record.setter", "the sync-item table"},
    {"foundation/CBItem.cpp saveKey", "the transient table"},
    {"foundation/CBItem.cpp part", "the column table's binding key path"},
    {"mainwindow/CBFolder.cpp selector", "the folder table's custom selector"},
    {"mainwindow/CBFolderDrops.cpp selector",
     "send's callers: the folder table's drop selector and the drop's formats (set%@:, add%@Object:, remove%@:, "
     "remove%@Object:) with the folder table's relation names, addItemsObject: and removeCollectiblesObject:"},
    {"mainwindow/CBFolderPresentation.cpp folderMetadata().valueTransformerClass", "the folder table"},
    {"mainwindow/CBStoredListSort.cpp selector", "the column table's sort selector"},
    {"shell/CBDocumentPreferences.cpp record.proxyClassName", "the proxy table"},
    // Stored data and the store's model.
    {"platform/CBKeyedArchive.cpp className", "the class a keyed archive recorded"},
    {"platform/CBArrayController.cpp d->objectClassName", "setObjectClassName (a call form)"},
    {"store/CBManagedObjectModel.cpp m_className", "the data model's entity classes (CBMusicModelTest)"},
    {"store/CBEntityMigrationPolicy.cpp mapping.entityMigrationPolicyClassName", "the data model's mappings"},
    {"store/CBSortDescriptor.cpp selector", "a sort descriptor's comparison (the column table)"},
    // A window scripts/screenshots names on the command line.
    {"app/main.cpp className", "the screenshot window's class, given on the command line"},
    // The document class's own answer.
    {"shell/CBDocument.cpp mainWindowControllerClassName()", "the main window class the document answers"},
    // A preferences row's action (radio groups, pop-ups, push buttons); no shipped row has one.
    {"settings/CBPreferences2ControllerBase.cpp actionName", "a preferences row's actionName"},
};

// ---- Reading the sources ----

struct SourceFile
{
    QString path; // relative to src/
    QString text; // comments blanked, line breaks and string literals kept

    int lineAt(qsizetype offset) const { return int(text.left(offset).count(u'\n')) + 1; }
};

// Blanks comments, keeping line breaks, so offsets still give lines and no commented-out call is read.
QString withoutComments(const QString& source)
{
    QString text = source;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'') {
            // A raw string runs to its closing delimiter.
            if (c == u'"' && i > 0 && text.at(i - 1) == u'R') {
                const qsizetype open = text.indexOf(u'(', i);
                const QString close = u')' + text.mid(i + 1, open - i - 1) + u'"';
                const qsizetype end = text.indexOf(close, open);
                i = end < 0 ? n : end + close.size() - 1;
                continue;
            }
            for (++i; i < n && text.at(i) != c; ++i) {
                if (text.at(i) == u'\\')
                    ++i;
            }
            continue;
        }
        if (c != u'/' || i + 1 >= n)
            continue;
        if (text.at(i + 1) == u'/') {
            for (; i < n && text.at(i) != u'\n'; ++i)
                text[i] = u' ';
        } else if (text.at(i + 1) == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            for (; i < stop; ++i) {
                if (text.at(i) != u'\n')
                    text[i] = u' ';
            }
            --i;
        }
    }
    return text;
}

QList<SourceFile> readSources(const QString& srcRoot)
{
    QList<SourceFile> files;
    QDirIterator it(srcRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        files.append({QDir(srcRoot).relativeFilePath(path), withoutComments(QString::fromUtf8(file.readAll()))});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

// ---- Finding the names ----

enum class NameKind
{
    Asked,     // respondsToSelector: an operation or a key's getter or setter
    Performed, // performSelector: an operation, or without arguments a key's getter
    MenuAction, // a menu item's action: performed, or dispatched by the window's own table
    ClassName,
    Transformer,
};

// A call that takes a name as text: the function as written, which argument is the name, what
// kind of name, and the receiver when the call itself says it (otherwise the expression before
// "->" or ".", or the class whose member makes the call).
struct CallForm
{
    const char* function;
    int argument;
    NameKind kind;
    const char* receiver = nullptr;
    int receiverArgument = -1;
};

const CallForm kCallForms[] = {
    {"performSelector", 0, NameKind::Performed, nullptr},
    {"respondsToSelector", 0, NameKind::Asked, nullptr},
    {"CBClass::instantiate", 0, NameKind::ClassName, nullptr},
    {"CBClass::named", 0, NameKind::ClassName, nullptr},
    {"modalWindowWithSubClass", 0, NameKind::ClassName, nullptr},
    {"nonModalPopupWindowWithSubClass", 0, NameKind::ClassName, nullptr},
    {"beginModalWindowWithSubClass", 0, NameKind::ClassName, nullptr},
    {"beginSheetWindowWithSubClass", 0, NameKind::ClassName, nullptr},
    {"isKindOfClass", 0, NameKind::ClassName, nullptr},
    {"valueTransformerForName", 0, NameKind::Transformer, nullptr},
    {"setObjectClassName", 0, NameKind::ClassName, nullptr},
    // A sheet's end selector, sent to its delegate.
    {"beginSheetWindowWithSubClass", 4, NameKind::Performed, nullptr, 3},
    // Helpers that pass their name on. The document's and the delegate's ways to the main window,
    // which sits in a layer above them.
    {"tellMainWindow", 0, NameKind::Performed, "CBLayoutWindowController"},
    {"forwardToMainWindow", 1, NameKind::Performed, "CBLayoutWindowController"},
    {"performCommand", 0, NameKind::Performed, "CBLayoutWindowController"},
    // The sub-item panel's way to its user-fields tab.
    {"sendToUdfTab", 0, NameKind::Performed, "CBMusicUserDefinedTabViewItem"},
    // The main window's ways to the application delegate's commands.
    {"performIfPresent", 1, NameKind::Performed, nullptr, 0},
    {"askDelegate", 0, NameKind::Performed, "CBApplicationDelegate"},
    // The document's way to the windows it speaks to by selector (add window, loan manager).
    {"sendIfAnswered", 1, NameKind::Performed, nullptr, 0},
    // The main window's menu items: the action goes to the target, the window when none is named.
    {"makeMenuItem", 2, NameKind::MenuAction, nullptr, 3},
    {"fillSetMenu", 3, NameKind::MenuAction, "CBLayoutWindowController"},
    {"isWindowClassAvailable", 0, NameKind::ClassName, nullptr},
    {"runModalOverMainWindow", 0, NameKind::ClassName, nullptr},
    {"runLauncherWindow", 0, NameKind::ClassName, nullptr},
};

// What the receivers of by-name calls hold, by the expression the code names them with; the
// names are resolved on the class and its subclasses. Any other receiver may be of any class.
const QHash<QString, QString> kReceiverClasses = {
    {"m_document", "CBDocument"},
    {"document", "CBDocument"},
    {"open", "CBDocument"},
    {"delegate", "CBApplicationDelegate"},
    {"mainWindow", "CBLayoutWindowController"},
    {"m_layoutController", "CBLayoutWindowController"},
    {"application", "CBApplication"},
    // Menu item targets.
    {"kMenuTargetController", "CBLayoutWindowController"},
    {"kMenuTargetDocument", "CBDocument"},
    {"nullptr", "CBLayoutWindowController"},
};

struct NameUse
{
    QString file;
    int line = 0;
    NameKind kind = NameKind::Performed;
    QString receiver; // selectors only: a class name, or "any"
    QString name;
};

struct PassedOn
{
    QString file;
    int line = 0;
    QString argument;
};

// The arguments of the call whose "(" is at `open`, split at top-level commas; `end` gets the
// offset after the closing ")".
QStringList argumentsAt(const QString& text, qsizetype open, qsizetype* end = nullptr)
{
    QStringList arguments;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'') {
            for (++i; i < text.size() && text.at(i) != c; ++i) {
                if (text.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'(' || c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u'}' || c == u']') {
            if (--depth == 0) {
                arguments.append(text.mid(start, i - start).trimmed());
                if (end)
                    *end = i + 1;
                return arguments;
            }
        } else if (c == u',' && depth == 1) {
            arguments.append(text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    return arguments;
}

// A name written as text: "x", QStringLiteral("x"), QLatin1String("x"), QString::fromLatin1("x").
std::optional<QString> literalName(const QString& argument)
{
    static const QRegularExpression literal(QStringLiteral(
        R"re(^(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromLatin1|QString::fromUtf8|QString)\s*\(\s*)?"([^"\\]*)"\s*\)?$)re"));
    const QRegularExpressionMatch match = literal.match(argument);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Names kept in "k" constants ("const QString kX = QStringLiteral(...)", "kX[] = ..."), of any
// file (those of headers serve their includers): a name passed as one is its text. A constant
// given two different texts is left out: the code passes it on as any other variable.
using TextConstants = QHash<QString, QString>;

TextConstants textConstantsIn(const QString& text)
{
    static const QRegularExpression constant(QStringLiteral(
        R"re(\b(\w+)\s*(?:\[\])?\s*=\s*(?:QStringLiteral\s*\(|QLatin1String\s*\()?\s*"([^"\\]*)"\s*\)?\s*;)re"));
    TextConstants constants;
    QSet<QString> ambiguous;
    for (auto it = constant.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        if (!(name.size() > 1 && name.startsWith(u'k') && name.at(1).isUpper()))
            continue;
        if (constants.contains(name) && constants.value(name) != match.captured(2))
            ambiguous.insert(name);
        constants.insert(name, match.captured(2));
    }
    for (const QString& name : ambiguous)
        constants.remove(name);
    return constants;
}

TextConstants sharedConstants(const QList<SourceFile>& files)
{
    QString all;
    for (const SourceFile& file : files)
        all += file.text + u'\n';
    return textConstantsIn(all);
}

// The receiver written before "->" or "." ending at `end`, or empty for a call on the object itself.
QString receiverBefore(const QString& text, qsizetype end)
{
    qsizetype i = end;
    while (i > 0 && text.at(i - 1).isSpace())
        --i;
    if (i >= 2 && text.mid(i - 2, 2) == QLatin1String("->"))
        i -= 2;
    else if (i >= 1 && text.at(i - 1) == u'.')
        i -= 1;
    else
        return {};
    const qsizetype stop = i;
    // Back over an identifier chain with calls: "it->second", "CBApplication::sharedApplication()".
    while (i > 0) {
        const QChar c = text.at(i - 1);
        if (c.isLetterOrNumber() || c == u'_' || c == u':' || c == u'.' || c == u'>' || c == u'-') {
            if (c == u'>' && (i < 2 || text.at(i - 2) != u'-'))
                break;
            --i;
        } else if (c == u')') {
            const qsizetype open = text.lastIndexOf(u'(', i - 1);
            if (open < 0)
                break;
            i = open;
        } else {
            break;
        }
    }
    return text.mid(i, stop - i).trimmed();
}

// The class whose member function (or class record) holds the offset: the last definition
// starting a line before it. A free function starting a line ends the class's stretch.
const QRegularExpression& definitionLine()
{
    static const QRegularExpression definition(QStringLiteral(
        R"re(^(?:CB_REGISTER_CLASS\s*\(\s*(\w+)|[A-Za-z_][\w:<>,*& ]*?\b(\w+)::~?\w+\s*\(|(?!namespace\b|struct\b|class\b|enum\b|using\b|template\b)[A-Za-z_][\w:<>,*& ]*\s[*&]?\w+\s*\())re"),
        QRegularExpression::MultilineOption);
    return definition;
}

QString enclosingClass(const QString& text, qsizetype offset)
{
    QString found;
    for (auto it = definitionLine().globalMatch(text.left(offset)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found = !match.captured(1).isEmpty() ? match.captured(1) : match.captured(2);
    }
    return found;
}

struct Scan
{
    QList<NameUse> names;
    QList<PassedOn> passedOn;
    // Registered class names the sources declare, for receivers of any class.
    QStringList classes;
    // Selectors a class dispatches to its members from a table of its own ({"sel:", &C::member}).
    QHash<QString, QSet<QString>> dispatched;
    // The main window's toolbar table: rows read, and rows written.
    int toolbarRows = 0;
    int toolbarLines = 0;
    // The application delegate's forwarding table, the same way.
    int forwardRows = 0;
    int forwardLines = 0;
    // The menu bar's table likewise (separators and submenus filled by others left out).
    int menuRows = 0;
    int menuLines = 0;
};

// The class a receiver variable was made as: "x(CBClass::instantiate(name))", "x = ...
// modalWindowWithSubClass(name)", "x.reset(CBClass::instantiate(name))" before `offset`.
QString madeAs(const QString& text, const QString& receiver, qsizetype offset, const TextConstants& constants)
{
    static const QRegularExpression identifier(QStringLiteral("^\\w+$"));
    if (!identifier.match(receiver).hasMatch())
        return {};
    const QRegularExpression made(QStringLiteral(R"re(\b%1\s*(?:=|\(|\.reset\()\s*(?:\w+::)?(?:CBClass::instantiate|modalWindowWithSubClass|nonModalPopupWindowWithSubClass)\s*\(\s*([^()]*(?:\([^()]*\))?)\))re")
                                      .arg(receiver));
    QString found;
    for (auto it = made.globalMatch(text.left(offset)); it.hasNext();) {
        const QString argument = it.next().captured(1).trimmed();
        found = literalName(argument).value_or(constants.value(argument));
    }
    return found;
}

// The rows of the main window's toolbar table: {identifier, label, icon, selector, target,
// window class or nullptr, shown, [present check]}.
void scanToolbarTable(const SourceFile& file, Scan& scan)
{
    const qsizetype start = file.text.indexOf(QStringLiteral("kToolbarItems[] = {"));
    if (start < 0)
        return;
    const qsizetype end = file.text.indexOf(QStringLiteral("};"), start);
    const QString table = file.text.mid(start, end - start);
    static const QRegularExpression row(QStringLiteral(
        R"re(\{\s*"(\w+)",\s*"[^"]*",\s*"[^"]*",\s*"([\w:]*)",\s*"(\w+)",\s*(?:nullptr|"(\w+)"),\s*(?:true|false)\s*(?:,\s*\w+\s*)?\})re"));
    static const QHash<QString, QString> targets = {
        {"document", "CBDocument"}, {"delegate", "CBApplicationDelegate"}, {"self", "CBLayoutWindowController"}};
    for (auto it = row.globalMatch(table); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        ++scan.toolbarRows;
        const int line = file.lineAt(start + match.capturedStart());
        if (!match.captured(2).isEmpty())
            scan.names.append({file.path, line, NameKind::Performed, targets.value(match.captured(3), QStringLiteral("any")), match.captured(2)});
        if (!match.captured(4).isEmpty())
            scan.names.append({file.path, line, NameKind::ClassName, {}, match.captured(4)});
    }
    static const QRegularExpression written(QStringLiteral("^\\s*\\{\\s*\"(\\w+)\""), QRegularExpression::MultilineOption);
    for (auto it = written.globalMatch(table); it.hasNext(); it.next())
        ++scan.toolbarLines;
}

// The rows of the application delegate's forwarding table: {command, target, operation, argument}.
void scanForwardTable(const SourceFile& file, Scan& scan)
{
    const qsizetype start = file.text.indexOf(QStringLiteral("kForwards[] = {"));
    if (start < 0)
        return;
    const qsizetype end = file.text.indexOf(QStringLiteral("};"), start);
    const QString table = file.text.mid(start, end - start);
    static const QRegularExpression row(QStringLiteral(
        R"re(\{\s*"[\w:]+",\s*Target::(Document|MainWindow),\s*"([\w:]+)",\s*Argument::\w+\s*\})re"));
    for (auto it = row.globalMatch(table); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        ++scan.forwardRows;
        const QString receiver = match.captured(1) == u"Document" ? QStringLiteral("CBDocument") : QStringLiteral("CBLayoutWindowController");
        scan.names.append({file.path, file.lineAt(start + match.capturedStart()), NameKind::Performed, receiver, match.captured(2)});
    }
    static const QRegularExpression written(QStringLiteral("^\\s*\\{\\s*\"([\\w:]+)\""), QRegularExpression::MultilineOption);
    for (auto it = written.globalMatch(table); it.hasNext(); it.next())
        ++scan.forwardLines;
}

// The rows of the menu bar's table: {menu, title, selector, tag, shortcut, Target::X, window class
// or nullptr[, argument[, present check]]}; the bar's own commands (Target::MenuBar) name nothing.
void scanMenuBarTable(const SourceFile& file, Scan& scan)
{
    const qsizetype start = file.text.indexOf(QStringLiteral("kMenuRows[] = {"));
    if (start < 0)
        return;
    const qsizetype end = file.text.indexOf(QStringLiteral("\n};"), start);
    const QString table = file.text.mid(start, end - start);
    static const QRegularExpression row(QStringLiteral(
        R"re(\{\s*"[\w/ ]+",\s*"[^"]+",\s*"([\w:]+)",\s*-?\d+,\s*[\w:]+,\s*Target::(\w+),\s*(?:nullptr|"(\w+)")\s*(?:,\s*[\w:]+\s*)*\})re"));
    static const QHash<QString, QString> targets = {{"Delegate", "CBApplicationDelegate"},
                                                    {"Application", "CBApplication"},
                                                    {"Document", "CBDocument"},
                                                    {"Window", "CBLayoutWindowController"}};
    for (auto it = row.globalMatch(table); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        ++scan.menuRows;
        const int line = file.lineAt(start + match.capturedStart());
        if (match.captured(2) != u"MenuBar")
            scan.names.append({file.path, line, NameKind::Performed, targets.value(match.captured(2)), match.captured(1)});
        if (!match.captured(3).isEmpty())
            scan.names.append({file.path, line, NameKind::ClassName, {}, match.captured(3)});
    }
    static const QRegularExpression written(QStringLiteral("^\\s*\\{\\s*\"[\\w/ ]+\",\\s*\"(?!-\")[^\"]+\""),
                                            QRegularExpression::MultilineOption);
    for (auto it = written.globalMatch(table); it.hasNext(); it.next())
        ++scan.menuLines;
}

// A declaration or definition of a call form ("bool respondsToSelector(const QString& s)re") names
// nothing.
bool isParameter(const QString& argument)
{
    static const QRegularExpression parameter(QStringLiteral(R"re(^(?:const\s+)?[\w:<>]+\s*[&*]?\s*\w+(?:\s*=.*)?$)re"));
    return parameter.match(argument).hasMatch() && argument.contains(u' ');
}

// The text of a variable set from a literal earlier in the same function ("const QString getter =
// QStringLiteral(...)"), or null.
std::optional<QString> localText(const QString& text, const QString& variable, qsizetype offset)
{
    static const QRegularExpression identifier(QStringLiteral("^\\w+$"));
    if (!identifier.match(variable).hasMatch())
        return std::nullopt;
    const QRegularExpression assigned(QStringLiteral(R"re(\b%1\s*=\s*(?:QStringLiteral\s*\(|QLatin1String\s*\()?\s*"([^"\\]*)"\s*\)?\s*;)re").arg(variable));
    QRegularExpressionMatch last;
    for (auto it = assigned.globalMatch(text.left(offset)); it.hasNext();)
        last = it.next();
    if (!last.hasMatch() || definitionLine().match(text.mid(last.capturedEnd(), offset - last.capturedEnd())).hasMatch())
        return std::nullopt;
    return last.captured(1);
}

void scanFile(const SourceFile& file, const TextConstants& constants, Scan& scan)
{
    static const QRegularExpression registration(QStringLiteral(R"re(\bCB_(?:REGISTER_CLASS|ONE_WAY_TRANSFORMER)\s*\(\s*(\w+))re"));
    for (auto it = registration.globalMatch(file.text); it.hasNext();)
        scan.classes.append(it.next().captured(1));
    static const QRegularExpression dispatchRow(QStringLiteral(R"re(\{\s*QStringLiteral\("([\w:]+)"\)\s*,\s*&(\w+)::\w+\s*\})re"));
    for (auto it = dispatchRow.globalMatch(file.text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        scan.dispatched[match.captured(2)].insert(match.captured(1));
    }
    scanToolbarTable(file, scan);
    scanForwardTable(file, scan);
    scanMenuBarTable(file, scan);
    // Transformer names given as a field of options or records.
    static const QRegularExpression transformerField(
        QStringLiteral(R"re(\bvalueTransformerName\s*=\s*(?:QStringLiteral\s*\(\s*)?"(\w+)")re"));
    for (auto it = transformerField.globalMatch(file.text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        scan.names.append({file.path, file.lineAt(match.capturedStart()), NameKind::Transformer, {}, match.captured(1)});
    }

    for (const CallForm& form : kCallForms) {
        const QRegularExpression call(QStringLiteral(R"re((?<!\w)%1\s*\()re").arg(QRegularExpression::escape(QLatin1String(form.function))));
        for (auto it = call.globalMatch(file.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QStringList arguments = argumentsAt(file.text, match.capturedEnd() - 1);
            if (arguments.size() <= form.argument || arguments.at(form.argument).isEmpty())
                continue;
            const QString argument = arguments.at(form.argument);
            if (isParameter(argument))
                continue;
            const int line = file.lineAt(match.capturedStart());
            std::optional<QString> name = literalName(argument);
            if (!name)
                name = localText(file.text, argument, match.capturedStart());
            if (!name && constants.contains(argument))
                name = constants.value(argument);
            if (!name) {
                scan.passedOn.append({file.path, line, argument});
                continue;
            }
            NameUse use{file.path, line, form.kind, {}, *name};
            if (form.kind != NameKind::ClassName && form.kind != NameKind::Transformer) {
                if (form.receiver) {
                    use.receiver = QLatin1String(form.receiver);
                } else {
                    const QString receiver = form.receiverArgument >= 0 ? arguments.value(form.receiverArgument)
                                                                        : receiverBefore(file.text, match.capturedStart());
                    if (receiver.isEmpty() || receiver == QLatin1String("this"))
                        use.receiver = enclosingClass(file.text, match.capturedStart());
                    else if (const QString made = madeAs(file.text, receiver, match.capturedStart(), constants); !made.isEmpty())
                        use.receiver = made;
                    else
                        use.receiver = kReceiverClasses.value(receiver);
                    if (use.receiver.isEmpty())
                        use.receiver = QStringLiteral("any");
                }
            }
            scan.names.append(use);
        }
    }
}

Scan scanSources(const QList<SourceFile>& files)
{
    Scan scan;
    const TextConstants shared = sharedConstants(files);
    for (const SourceFile& file : files)
        scanFile(file, shared, scan);
    return scan;
}

// ---- Resolving ----

// The classes this suite's tests register in place of the program's own: windows as
// doubles. The program does not have them, so they resolve nothing.
QSet<QString> suiteDoubles(const Scan& scan)
{
    // Registered as the binary starts, or defined by a test (often from a table of names): when
    // the whole binary runs, a double another test defined is registered by the time this runs.
    static const QRegularExpression registration(QStringLiteral(R"re(\bCB_REGISTER_CLASS\s*\(\s*(\w+)|"(CB\w+)")re"));
    QSet<QString> doubles;
    for (const SourceFile& file : readSources(CBTestPaths::source("/tests/shell")))
        for (auto it = registration.globalMatch(file.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            doubles.insert(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
        }
    for (const QString& name : scan.classes)
        doubles.remove(name);
    return doubles;
}

class Resolver
{
public:
    explicit Resolver(const Scan& scan) : m_dispatched(scan.dispatched), m_doubles(suiteDoubles(scan))
    {
        for (const QString& name : scan.classes) {
            if (const CBClass* cls = CBClass::named(name))
                m_classes.append(cls);
        }
    }

    const CBClass* programClass(const QString& name) const
    {
        return m_doubles.contains(name) ? nullptr : CBClass::named(name);
    }

    // The key of the name's entry on the pending list, and whether it resolves.
    std::pair<QString, bool> resolve(const NameUse& use) const
    {
        switch (use.kind) {
        case NameKind::ClassName:
            return {QStringLiteral("class ") + use.name, programClass(use.name) != nullptr};
        case NameKind::Transformer:
            return {QStringLiteral("transformer ") + use.name, CBValueTransformer::valueTransformerForName(use.name) != nullptr};
        case NameKind::Asked:
        case NameKind::Performed:
        case NameKind::MenuAction:
            break;
        }
        const QString key = use.receiver + u' ' + use.name;
        const auto answers = [this, &use](const CBClass* cls) {
            if (use.kind == NameKind::Asked)
                return cls->respondsTo(use.name);
            if (use.kind == NameKind::MenuAction && m_dispatched.value(cls->name()).contains(use.name))
                return true;
            // performSelector runs operations, and a getter when there are no arguments; a key's
            // "setKey:" answers respondsToSelector but runs nothing.
            return cls->operation(use.name) != nullptr || (!use.name.endsWith(u':') && cls->getter(use.name));
        };
        const CBClass* receiver = use.receiver == QLatin1String("any") ? nullptr : programClass(use.receiver);
        if (use.receiver != QLatin1String("any") && !receiver)
            return {key, false};
        if (receiver && answers(receiver))
            return {key, true};
        for (const CBClass* cls : m_classes) {
            if ((!receiver || cls->isSubclassOf(receiver)) && answers(cls))
                return {key, true};
        }
        return {key, false};
    }

private:
    QList<const CBClass*> m_classes;
    QHash<QString, QSet<QString>> m_dispatched;
    QSet<QString> m_doubles;
};

struct Verdicts
{
    QMap<QString, bool> resolved;      // key -> resolved at every use
    QMap<QString, QStringList> places; // key -> "file:line"
};

Verdicts resolveAll(const Scan& scan)
{
    const Resolver resolver(scan);
    Verdicts verdicts;
    for (const NameUse& use : scan.names) {
        const auto [key, resolved] = resolver.resolve(use);
        verdicts.resolved[key] = verdicts.resolved.value(key, true) && resolved;
        verdicts.places[key].append(QStringLiteral("%1:%2").arg(use.file).arg(use.line));
    }
    return verdicts;
}

std::string joinedList(const QStringList& list)
{
    return list.join(QStringLiteral(", ")).toStdString();
}

class CBSourceNamesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_files = new QList<SourceFile>(readSources(CBTestPaths::source("/src")));
        s_scan = new Scan(scanSources(*s_files));
    }
    static void TearDownTestSuite()
    {
        delete s_scan;
        delete s_files;
        s_scan = nullptr;
        s_files = nullptr;
    }
    static QList<SourceFile>* s_files;
    static Scan* s_scan;
};

QList<SourceFile>* CBSourceNamesTest::s_files = nullptr;
Scan* CBSourceNamesTest::s_scan = nullptr;

} // namespace

TEST_F(CBSourceNamesTest, EveryNameInTheCodeResolvesOrIsPending)
{
    ASSERT_GT(s_files->size(), 100) << "the sources were not found under " << CBTestPaths::source("/src").toStdString();
    const Verdicts verdicts = resolveAll(*s_scan);
    int counts[2] = {};
    for (auto it = verdicts.resolved.begin(); it != verdicts.resolved.end(); ++it) {
        ++counts[it.value() ? 0 : 1];
        if (!it.value())
            EXPECT_TRUE(kPendingSourceNames.contains(it.key()))
                << it.key().toStdString() << " resolves nowhere (" << joinedList(verdicts.places.value(it.key())) << ")";
    }
    for (const QString& key : kPendingSourceNames) {
        if (!verdicts.resolved.contains(key))
            ADD_FAILURE() << key.toStdString() << " is named nowhere in the code any more: take it off the pending list";
        else if (verdicts.resolved.value(key))
            ADD_FAILURE() << key.toStdString() << " resolves now: take it off the pending list";
    }
    std::cout << "[names] code: " << s_scan->names.size() << " uses of " << verdicts.resolved.size() << " names, "
              << counts[0] << " resolved, " << counts[1] << " pending\n";
}

TEST_F(CBSourceNamesTest, EveryNamePassedOnIsAccountedFor)
{
    QSet<QString> seen;
    for (const PassedOn& passed : s_scan->passedOn) {
        const QString key = passed.file + u' ' + passed.argument;
        seen.insert(key);
        EXPECT_TRUE(kNamesFromElsewhere.contains(key))
            << passed.file.toStdString() << ":" << passed.line << " passes the name " << passed.argument.toStdString()
            << ": say where it comes from in kNamesFromElsewhere";
    }
    for (auto it = kNamesFromElsewhere.begin(); it != kNamesFromElsewhere.end(); ++it)
        EXPECT_TRUE(seen.contains(it.key())) << it.key().toStdString() << " is passed nowhere any more";
}

// The toolbar table is read whole: a row the reader does not take in would go unchecked.
TEST_F(CBSourceNamesTest, EveryToolbarRowIsRead)
{
    EXPECT_GT(s_scan->toolbarRows, 10);
    EXPECT_EQ(s_scan->toolbarRows, s_scan->toolbarLines);
}

// So is the menu commands' forwarding table.
TEST_F(CBSourceNamesTest, EveryForwardRowIsRead)
{
    EXPECT_GT(s_scan->forwardRows, 20);
    EXPECT_EQ(s_scan->forwardRows, s_scan->forwardLines);
}

// The menu bar's table is read whole as well.
TEST_F(CBSourceNamesTest, EveryMenuBarRowIsRead)
{
    EXPECT_GT(s_scan->menuRows, 50);
    EXPECT_EQ(s_scan->menuRows, s_scan->menuLines);
}

// One misspelt name is caught, and only that name, whichever way the code passes it: the same
// code spelt right resolves.
TEST_F(CBSourceNamesTest, AMisspeltNameInTheCodeIsCaught)
{
    struct Case
    {
        const char* code; // %1: the name
        const char* good;
        const char* misspelt;
        const char* caught;
    };
    const Case cases[] = {
        {"m_document->performSelector(QStringLiteral(\"%1\"), {});", "saveDocument:", "saveDocumnt:", "CBDocument saveDocumnt:"},
        {"if (respondsToSelector(QStringLiteral(\"%1\")))", "saveLayout", "saveLayut", "CBLayoutWindowController saveLayut"},
        {"const QString kCommand = QStringLiteral(\"%1\");\nperformSelector(kCommand);", "saveLayout", "saveLayot",
         "CBLayoutWindowController saveLayot"},
        {"tellMainWindow(QStringLiteral(\"%1\"));", "reloadOutlineView", "reloadOutlineVew",
         "CBLayoutWindowController reloadOutlineVew"},
        {"std::unique_ptr<CBObject> made(CBClass::instantiate(QStringLiteral(\"%1\")));", "CBArrayController", "CBArrayControler",
         "class CBArrayControler"},
        {"auto w = CBWindowController::modalWindowWithSubClass(QStringLiteral(\"%1\"));", "CBTableColumnEditor",
         "CBTableColumnEditr", "class CBTableColumnEditr"},
        {"CBValueTransformer::valueTransformerForName(QStringLiteral(\"%1\"));", "CBStringNumberTransformer",
         "CBStringNumberTransformr", "transformer CBStringNumberTransformr"},
        // The receiver made by class name answers for it: a name only another class knows is caught.
        {"std::unique_ptr<CBObject> totals(CBClass::instantiate(QStringLiteral(\"CBDatabaseTotals\")));\n"
         "totals->performSelector(QStringLiteral(\"%1\"), {rows});",
         "setKeyValuePairArray:", "saveLayout", "CBDatabaseTotals saveLayout"},
        // Without arguments a key's getter runs too; the application keeps no setter for the name.
        {"application->performSelector(QStringLiteral(\"%1\"));", "defaultFontName", "setDefaultFontName:",
         "CBApplication setDefaultFontName:"},
    };
    const auto unresolved = [](const char* code, const char* name) {
        const QString body = QString::fromLatin1(code).arg(QLatin1String(name));
        const SourceFile file{QStringLiteral("mainwindow/CBCheck.cpp"),
                              withoutComments(QStringLiteral("void CBLayoutWindowController::check()\n{\n") + body + QStringLiteral("\n}\n"))};
        Scan scan;
        scanFile(file, {}, scan);
        scan.classes = s_scan->classes;
        EXPECT_FALSE(scan.names.isEmpty()) << "no name read in " << body.toStdString();
        QStringList keys;
        const Verdicts verdicts = resolveAll(scan);
        for (auto it = verdicts.resolved.begin(); it != verdicts.resolved.end(); ++it) {
            if (!it.value())
                keys.append(it.key());
        }
        return joinedList(keys);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unresolved(c.code, c.good), "") << c.code << " with " << c.good;
        EXPECT_EQ(unresolved(c.code, c.misspelt), c.caught) << c.code << " with " << c.misspelt;
    }
}
