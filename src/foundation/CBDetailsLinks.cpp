/*
 * Turns a navigation in the details pane into a decision for the caller, and marks a search term
 * in a page's HTML. The first half only classifies: it compares the link and the clicked image
 * with fixed address patterns in a set order and returns an action with its target, opening
 * nothing itself. Paths taken from links pass through one gate, openFile, which checks them
 * against the shown album's files. The second half parses the page into nodes that hold source
 * offsets, searches the decoded text, maps each hit back to the source and inserts span tags
 * there. The halves share no state.
 */
#include "foundation/CBDetailsLinks.h"

#include "foundation/CBDebugger.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

using Decision = CBDetailsLinkDecision;

const QString kPlayAll = QStringLiteral("http://playall.html/");
const QString kPlayDisc = QStringLiteral("http://playdisc");
const QString kPlayTrack = QStringLiteral("http://playtrack_");
const QString kMP3 = QStringLiteral("mp3.html");
// A music file's link: its file address (spaces as %20) with ".html" after it.
const QString kMP3Prefix = QStringLiteral("file://localhost/");
const QString kHTML = QStringLiteral(".html");
const QString kSearchCover = QStringLiteral("http://searchcover.html/");
const QString kEditRating = QStringLiteral("http://editrating.html/");
const QString kPersonImage = QStringLiteral("http://personimage.html/");
const QString kLocal = QStringLiteral("http://local_");
// Begins with kLocal, so a test for kLocal alone also matches these links; the code that opens
// local files has to rule this longer form out.
const QString kLocalHTTPS = QStringLiteral("http://local_https");

Decision make(Decision::Action action, const QString& target = QString(), int disc = 0)
{
    return Decision{action, target, disc};
}

// Brings two spellings of a path to one form by resolving links and "..". A file that does not
// exist has no canonical path, so the cleaned absolute path stands in: "/a/../b.pdf" is then
// compared as "/b.pdf".
QString comparable(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isFileAddress(const QString& address)
{
    return address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// "+" as a blank, then percent escapes as UTF-8.
QString decodedPath(QString text)
{
    // Blanks are restored before the percent escapes, so an escaped plus survives: "a%2Bb+c"
    // becomes "a+b c". The other way round it would turn into a blank as well.
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A local file a link may open: one of the album's files, and nothing that runs.
Decision openFile(const QString& path, const CBShownAlbumFiles& files)
{
    const QFileInfo info(path);
    // A relative path would be resolved against the program's working directory, which has nothing
    // to do with the album.
    if (path.isEmpty() || !info.isAbsolute()) {
        CBDebugLog(QStringLiteral("Details link: not a file path: %1").arg(path));
        return make(Decision::Ignore);
    }
    // The execute bit counts only for regular files, since folders usually carry it too. This test
    // comes before the album's list, so a program is refused even if the album links to it.
    if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0
        || (info.isFile() && info.isExecutable())) {
        CBDebugLog(QStringLiteral("Details link: refusing to open a program: %1").arg(path));
        return make(Decision::Ignore);
    }
    if (!files.contains(path)) {
        CBDebugLog(QStringLiteral("Details link: not a file of the shown album: %1").arg(path));
        return make(Decision::Ignore);
    }
    return make(Decision::OpenFile, path);
}

// Sets handled for each link that has one of the music forms, even when the answer is Ignore, so a
// malformed music link is not tried as something else. With handled false the returned Ignore
// means nothing and the caller goes on.
Decision musicLink(const QString& link, const CBShownAlbumFiles& files, bool* handled)
{
    *handled = true;
    if (link == kPlayAll)
        return make(Decision::PlayAll);
    if (link.contains(kPlayDisc)) {
        // "http://playdisc<n>.html/": one digit, discs 1 to 9.
        const QChar digit = link.size() >= 7 && link.endsWith(QLatin1String(".html/")) ? link.at(link.size() - 7) : QChar();
        if (!digit.isDigit() || digit == u'0') {
            CBDebugLog(QStringLiteral("Details link: no disc number in %1").arg(link));
            return make(Decision::Ignore);
        }
        return make(Decision::PlayDisc, QString(), digit.digitValue());
    }
    // Must come before the kMP3 test, because a track link to an mp3 file contains "mp3.html" as
    // well but lacks the file prefix required there.
    if (const qsizetype at = link.indexOf(kPlayTrack); at >= 0) {
        QString path = decodedPath(link.mid(at + kPlayTrack.size()));
        path.remove(kHTML);
        return openFile(path, files);
    }
    if (link.contains(kMP3)) {
        // The size test demands at least one character between prefix and suffix, so the length
        // computed for the path below covers more than the slash.
        if (!link.startsWith(kMP3Prefix) || !link.endsWith(kHTML)
            || link.size() <= kMP3Prefix.size() + kHTML.size()) {
            CBDebugLog(QStringLiteral("Details link: not a music file address: %1").arg(link));
            return make(Decision::Ignore);
        }
        // The prefix's last "/" begins the path.
        QString path = link.mid(kMP3Prefix.size() - 1, link.size() - kMP3Prefix.size() + 1 - kHTML.size());
        path.replace(QLatin1String("%20"), QLatin1String(" "));
        return openFile(path, files);
    }
    *handled = false;
    return make(Decision::Ignore);
}

} // namespace

// Both sides are resolved through comparable, so a link matches however its path is spelled. This
// asks the file system anew for each listed file until one matches.
bool CBShownAlbumFiles::contains(const QString& path) const
{
    const QString wanted = comparable(path);
    for (const QStringList* list : {&linkedFiles, &covers, &trackFiles})
        for (const QString& file : *list)
            if (!file.isEmpty() && comparable(file) == wanted)
                return true;
    return false;
}

CBDetailsLinkDecision CBDecideDetailsNavigation(const QString& link, const QString& image, CBDetailsNavigationType type,
                                                const CBShownAlbumFiles& files)
{
    // The pane's own loading of its document must go through, or nothing would be shown. After
    // this only real clicks can lead to an action.
    if (type == CBDetailsNavigationType::OwnLoad)
        return make(Decision::Use);
    if (type != CBDetailsNavigationType::LinkClicked) {
        CBDebugLog(QStringLiteral("Details pane: navigation inside the pane ignored: %1").arg(link));
        return make(Decision::Ignore);
    }
    bool handled = false;
    // Asked first because a music file's link is also a file address: if the clicked image is a
    // local file too, the image case below would take it.
    const Decision music = musicLink(link, files, &handled);
    if (handled)
        return music;

    if (link == kSearchCover)
        return make(Decision::SearchCover);
    // A click on a local picture, either without a link or with one to a file, shows the picture;
    // the link's own target is not used.
    if (isFileAddress(image) && (link.isEmpty() || isFileAddress(link))) {
        const QUrl url(image);
        return url.isLocalFile() ? make(Decision::ShowImage, url.toLocalFile()) : make(Decision::Ignore);
    }
    if (link == kEditRating)
        return make(Decision::EditRating);
    if (link == kPersonImage) {
        QString original = image;
        // Switches from the small picture to the large one by its folder: ".../small/7.jpg"
        // becomes ".../original/7.jpg". An address without that folder is shown as it is.
        original.replace(QLatin1String("/small/"), QLatin1String("/original/"));
        return original.isEmpty() ? make(Decision::Ignore) : make(Decision::ShowImage, original);
    }
    if (const qsizetype at = link.indexOf(kLocal); at >= 0 && !link.contains(kLocalHTTPS))
        return openFile(decodedPath(link.mid(at + kLocal.size())), files);

    QString address = link;
    // Undoes the local form of web links: kLocalHTTPS followed by "//host/page" is first cut to
    // "https//host/page", then gets its colon back. Ordinary addresses pass through both steps
    // unchanged.
    address.remove(kLocal);
    address.replace(QLatin1String("https//"), QLatin1String("https://"));
    const QString scheme = QUrl(address).scheme().toLower();
    // A list of what is allowed, so any other scheme, such as "file" or "javascript", and an
    // address with no scheme at all end in Ignore.
    if (scheme != u"http" && scheme != u"https" && scheme != u"mailto") {
        CBDebugLog(QStringLiteral("Details link: not an address for the browser: %1").arg(address));
        return make(Decision::Ignore);
    }
    return make(Decision::OpenURL, address);
}

// ---- Highlighting ----

namespace {

// One element or piece of text. Nodes refer to each other by index into the vector, not by
// pointer, because the vector moves its contents as it grows.
struct Node
{
    bool isText = false;
    QString tag;
    int parent = -1;
    std::vector<int> children;
    // Text: its source. Element: its content between the tags.
    qsizetype start = 0;
    // Exclusive, as an offset into the whole source; for a closed element it is the position of
    // the "<" of its end tag.
    qsizetype end = 0;
    bool closed = false;
};

// Expects a lower-case name, which parseHTML supplies. These elements have no end tag, so treating
// them as open would make everything after them their children.
bool isVoid(const QString& tag)
{
    static const QStringList voids = {QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("br"),
                                      QStringLiteral("col"),  QStringLiteral("embed"), QStringLiteral("hr"),
                                      QStringLiteral("img"),  QStringLiteral("input"), QStringLiteral("link"),
                                      QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
                                      QStringLiteral("track"), QStringLiteral("wbr")};
    return voids.contains(tag);
}

// Elements whose content is not markup: never walked, never marked.
bool isRawText(const QString& tag)
{
    return tag == u"script" || tag == u"style" || tag == u"title" || tag == u"textarea";
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':';
}

// A small HTML reader: elements and text with their places in the source.
std::vector<Node> parseHTML(const QString& html)
{
    // Node 0 is the root for the whole source and has an empty tag. The stack named open holds the
    // indices of the elements around the current position and keeps the root at its bottom, so
    // open.back() is valid throughout.
    std::vector<Node> nodes(1);
    nodes[0].end = html.size();
    std::vector<int> open{0};
    const auto addText = [&](qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        Node text;
        text.isText = true;
        text.parent = open.back();
        text.start = from;
        text.end = to;
        nodes.push_back(text);
        nodes[text.parent].children.push_back(int(nodes.size() - 1));
    };
    qsizetype pos = 0;
    const qsizetype size = html.size();
    while (pos < size) {
        const qsizetype lt = html.indexOf(u'<', pos);
        if (lt < 0) {
            addText(pos, size);
            break;
        }
        const QChar next = lt + 1 < size ? html.at(lt + 1) : QChar();
        // Tested before the "<!" case, because a comment may contain ">" and ends only at "-->".
        // One that is never closed swallows the rest of the source.
        if (html.mid(lt, 4) == u"<!--") {
            addText(pos, lt);
            const qsizetype close = html.indexOf(QLatin1String("-->"), lt + 4);
            pos = close < 0 ? size : close + 3;
        } else if (next == u'!' || next == u'?') {
            addText(pos, lt);
            const qsizetype close = html.indexOf(u'>', lt);
            pos = close < 0 ? size : close + 1;
        } else if (next == u'/') {
            addText(pos, lt);
            qsizetype n = lt + 2;
            while (n < size && isNameChar(html.at(n)))
                ++n;
            const QString tag = html.mid(lt + 2, n - lt - 2).toLower();
            const qsizetype close = html.indexOf(u'>', n);
            pos = close < 0 ? size : close + 1;
            // Looks from the innermost element outwards and stops short of the root, so the root
            // is never popped. An end tag that matches no open element is dropped.
            const auto match = std::find_if(open.rbegin(), open.rend() - 1, [&](int i) { return nodes[i].tag == tag; });
            if (match != open.rend() - 1) {
                // Elements left open inside the matched one end with it: in "<b><i>x</b>" the end
                // tag first closes "i", then "b", both at the same offset.
                while (open.back() != *match) {
                    nodes[open.back()].end = lt;
                    open.pop_back();
                }
                nodes[open.back()].end = lt;
                nodes[open.back()].closed = true;
                open.pop_back();
            }
        } else if (next.isLetter()) {
            addText(pos, lt);
            qsizetype n = lt + 1;
            while (n < size && isNameChar(html.at(n)))
                ++n;
            Node element;
            element.tag = html.mid(lt + 1, n - lt - 1).toLower();
            element.parent = open.back();
            // The end of the tag, past quoted attribute values.
            QChar quote;
            // Without tracking the quote, the ">" in an attribute such as title="x>y" would end
            // the tag early and the rest would be read as text.
            while (n < size) {
                const QChar c = html.at(n);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                }
                ++n;
            }
            const bool selfClosing = n > lt && n <= size && html.at(n - 1) == u'/';
            pos = n < size ? n + 1 : size;
            element.start = element.end = pos;
            nodes.push_back(element);
            // Taken after the push, and the node is reached through this index from here on, since
            // the local element is only a copy of what the vector holds.
            const int index = int(nodes.size() - 1);
            nodes[element.parent].children.push_back(index);
            // Jumps past the end tag at once, so a "<" inside a script is not read as markup. The
            // element is not put on the stack and gets no children.
            if (isRawText(element.tag)) {
                const qsizetype close = html.indexOf(QStringLiteral("</") + element.tag, pos, Qt::CaseInsensitive);
                nodes[index].end = close < 0 ? size : close;
                const qsizetype after = close < 0 ? size : html.indexOf(u'>', close);
                pos = after < 0 ? size : after + 1;
            } else if (!selfClosing && !isVoid(element.tag)) {
                open.push_back(index);
            }
        } else {
            // A lone "<" is text.
            addText(pos, lt + 1);
            // Reading resumes after the "<", which splits the text: "a < b" becomes the two nodes
            // "a <" and " b", and a term that spans the split is not found.
            pos = lt + 1;
        }
    }
    for (int i : open)
        if (i != 0)
            nodes[i].end = size;
    return nodes;
}

// Takes the name without "&" and ";" and answers exactly one character, which decode relies on for
// its offsets. "#233" and "#xE9" give the same letter; a code of 0 or above 0xFFFF does not fit
// and ends as unknown.
QChar decodedEntity(const QString& name, bool* known)
{
    *known = true;
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                     : name.mid(1).toUInt(&ok);
        if (ok && code > 0 && code < 0x10000)
            return QChar(char16_t(code));
    }
    if (name == u"amp")
        return u'&';
    if (name == u"lt")
        return u'<';
    if (name == u"gt")
        return u'>';
    if (name == u"quot")
        return u'"';
    if (name == u"apos")
        return u'\'';
    if (name == u"nbsp")
        return QChar(0xA0);
    // Anything else stands for one character no term matches.
    *known = false;
    return QChar(0xFFFC);
}

// The text as the page shows it, with the source range of each of its characters.
struct DecodedText
{
    QString text;
    // Runs parallel to text: character k comes from the source range from[k] up to, but not
    // including, to[k]. For "a&amp;b" at offset 0 the text is "a&b", from is 0, 1, 6 and to is 1,
    // 6, 7.
    std::vector<qsizetype> from;
    std::vector<qsizetype> to;
};

DecodedText decode(const QString& html, qsizetype start, qsizetype end)
{
    DecodedText decoded;
    qsizetype i = start;
    while (i < end) {
        if (html.at(i) == u'&') {
            const qsizetype semicolon = html.indexOf(u';', i);
            // The name needs at least one character, and the semicolon must lie in this text and
            // near by. Otherwise the "&" stands for itself, as in "R&D".
            if (semicolon > i + 1 && semicolon < end && semicolon - i <= 32) {
                const QString name = html.mid(i + 1, semicolon - i - 1);
                const bool plausible = std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'#'; });
                if (plausible) {
                    bool known = false;
                    decoded.text += decodedEntity(name, &known);
                    decoded.from.push_back(i);
                    decoded.to.push_back(semicolon + 1);
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        decoded.text += html.at(i);
        decoded.from.push_back(i);
        decoded.to.push_back(i + 1);
        ++i;
    }
    return decoded;
}

// Looks at the raw source between an element's tags, nested tags and their attributes included,
// not just at visible text.
bool holdsAddresses(QStringView content)
{
    for (const char* guard : {"file:///", "url(", "<img", "http://"})
        if (content.contains(QLatin1String(guard), Qt::CaseInsensitive))
            return true;
    return false;
}

struct Mark
{
    qsizetype from;
    qsizetype to;
};

// Goes down depth first and adds at most one mark for the text directly inside each element.
// Offsets are recorded only; the source stays unchanged until the walk is over.
void walkForMarks(const QString& html, const std::vector<Node>& nodes, int element, const QString& term,
                  std::vector<Mark>& marks)
{
    for (int child : nodes[element].children) {
        const Node& node = nodes[child];
        if (!node.isText) {
            if (!isRawText(node.tag))
                walkForMarks(html, nodes, child, term, marks);
            continue;
        }
        // Text directly under the root, outside any element, is not marked.
        if (element == 0)
            continue;
        const DecodedText text = decode(html, node.start, node.end);
        const qsizetype at = text.text.indexOf(term, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const Node& parent = nodes[element];
        // Skips this text only. The loop goes on, so child elements are still walked and judged by
        // their own content.
        if (holdsAddresses(QStringView(html).mid(parent.start, parent.end - parent.start)))
            continue;
        // The end comes from the last matched character, so an entity is enclosed whole: the term
        // "&d" in "R&amp;D" matches at 1 and gives the source range 1 to 7.
        marks.push_back({text.from[size_t(at)], text.to[size_t(at + term.size() - 1)]});
        // The element has its mark; the rest of it is not looked at.
        return;
    }
}

} // namespace

QString CBHighlightSearchTerm(const QString& html, const QString& term)
{
    // An empty term must not reach the walk: it would be found at position 0, and the index of its
    // last character would be negative.
    if (term.isEmpty() || html.isEmpty())
        return html;
    const std::vector<Node> nodes = parseHTML(html);
    std::vector<Mark> marks;
    walkForMarks(html, nodes, 0, term, marks);
    if (marks.empty())
        return html;
    // Working from the back keeps the remaining offsets valid, as each insertion moves only what
    // follows it. The marks cannot overlap, since each lies in a text node of its own.
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.from > b.from; });
    QString out = html;
    for (const Mark& mark : marks) {
        // The closing tag goes in first for the same reason: for a mark from 3 to 6, inserting at
        // 3 first would shift the 6.
        out.insert(mark.to, QLatin1String("</span>"));
        out.insert(mark.from, QLatin1String("<span class=\"searchresult\">"));
    }
    return out;
}
