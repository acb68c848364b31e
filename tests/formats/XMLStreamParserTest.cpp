/*
 * Feeds XML to the stream parser as pieces of bytes and compares the tree, the callbacks and the
 * error state that come out. Well-formed documents go through a subclass whose two methods are
 * registered as operations, so the parser can reach them by the names it is given as strings;
 * broken input goes to the plain parser. Both tests keep one order: callbacks are set before the
 * first byte, parseData takes the pieces, parseEnd closes the input, and the results are read
 * after that. Trees are compared as JSON text.
 */
#include "formats/XMLStreamParser.h"

#include "CBWarningCatcher.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A record reader as the collection import is one: actions on the record element.
class XMLStreamRecordProbe : public XMLStreamParser
{
    CB_OBJECT(XMLStreamRecordProbe)

public:
    // Each start callback adds to the first list and each completion to the second, so lists of
    // different length show a record that was opened and not finished.
    QStringList started;
    QVariantList completed;

    void recordStarted(const QString& name) { started.append(name); }
    void recordCompleted(const QVariant& value) { completed.append(value); }
};

// The tree as compact JSON, so a case reads as one line.
std::string streamTreeText(const QVariant& tree)
{
    // A JSON object in Qt sorts its keys, so the text doesn't depend on the order of the elements:
    // a record with title before discs is expected as discs, then title.
    return QJsonDocument::fromVariant(tree).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

CB_REGISTER_CLASS(XMLStreamRecordProbe, XMLStreamParser)
{
    // The names, colon included, have to match the strings the test passes to setStartCallback and
    // setCompleteCallback.
    cls.addOperation("recordStarted:", &XMLStreamRecordProbe::recordStarted);
    cls.addOperation("recordCompleted:", &XMLStreamRecordProbe::recordCompleted);
}

// Every document is read whole and again one byte at a time: the pieces must not matter.
TEST(XMLStreamParserTest, BuildsTheTreeOfEachDocument)
{
    // Rules the cases hold the parser to: a repeated element keeps its last value, attributes and
    // namespace prefixes are dropped, text beside child elements is ignored, and an empty element
    // gives an empty string. A music record goes to the callback and is left out of the tree, so
    // musiclist stays an empty object.
    struct Case
    {
        const char* xml;
        const char* document;
        // The JSON of an empty list, for the documents that contain no music element.
        const char* completed = "[]";
    } const cases[] = {
        {"<a><b>x</b><c>y</c></a>", R"({"a":{"b":"x","c":"y"}})"},
        {"<a><b>1</b><b>2</b></a>", R"({"a":{"b":"2"}})"},
        {R"(<a id="1"><b k="v">x</b></a>)", R"({"a":{"b":"x"}})"},
        {"<a>before<b>x</b>between<c/>after</a>", R"({"a":{"b":"x","c":""}})"},
        {"<a><b><c>deep</c></b><d></d></a>", R"({"a":{"b":{"c":"deep"},"d":""}})"},
        {"<a/>", R"({"a":""})"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>R&amp;B &lt;live&gt; \"x\" Bj\xc3\xb6rk</a>",
         R"({"a":"R&B <live> \"x\" Björk"})"},
        {"<a><![CDATA[x <y> & ]]]]><![CDATA[>]]></a>", R"({"a":"x <y> & ]]>"})"},
        {R"(<p:a xmlns:p="urn:x"><p:b>x</p:b><c xmlns="urn:y">y</c></p:a>)", R"({"a":{"b":"x","c":"y"}})"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>", R"({"a":"café"})"},
        {"<musicinfo><musiclist><music><title>A</title></music><music><title>B</title><discs><disc>1</disc>"
         "</discs></music></musiclist></musicinfo>",
         R"({"musicinfo":{"musiclist":{}}})", R"([{"title":"A"},{"discs":{"disc":"1"},"title":"B"}])"},
        {"<musicinfo><musiclist><music>leaf</music></musiclist></musicinfo>", R"({"musicinfo":{"musiclist":{}}})",
         R"(["leaf"])"},
    };
    for (const Case& c : cases) {
        const QByteArray xml(c.xml);
        // Single bytes split the two-byte ö, the entities and the end of a CDATA section across
        // calls, which the parser has to join again.
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.xml) + (byteByByte ? " (byte by byte)" : ""));
            XMLStreamRecordProbe parser;
            parser.setStartCallback("recordStarted:", "music");
            // The second completion callback for the same element must replace this one: no
            // operation called "nothing:" is registered, and each record is expected once.
            parser.setCompleteCallback("nothing:", "music");
            parser.setCompleteCallback("recordCompleted:", "music");
            if (byteByByte) {
                for (qsizetype i = 0; i < xml.size(); ++i)
                    parser.parseData(xml.mid(i, 1));
            } else {
                parser.parseData(xml);
            }
            parser.parseEnd();
            EXPECT_FALSE(parser.hasError()) << parser.firstError().toStdString();
            EXPECT_TRUE(parser.documentEnded());
            EXPECT_EQ(streamTreeText(parser.document()), c.document);
            EXPECT_EQ(streamTreeText(parser.completed), c.completed);
            EXPECT_EQ(parser.started.size(), parser.completed.size());
            EXPECT_TRUE(parser.keyStack().isEmpty());
        }
    }
}

// Broken or hostile input: an error is logged and kept, the tree so far stays, nothing is read
// from elsewhere and nothing is expanded.
TEST(XMLStreamParserTest, RefusesBrokenAndHostileInput)
{
    QTemporaryDir folder;
    const QString secret = folder.filePath("secret.txt");
    const QString dtd = folder.filePath("secret.dtd");
    {
        // The files close at the end of this block, so their text is on disk before the parser
        // could try to open them.
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SECRET-TEXT");
        QFile declarations(dtd);
        ASSERT_TRUE(declarations.open(QIODevice::WriteOnly));
        declarations.write("<!ENTITY x \"SECRET-TEXT\">");
    }
    const QByteArray secretURL = "file://" + QFile::encodeName(secret);
    const QByteArray dtdURL = "file://" + QFile::encodeName(dtd);

    // Each level names the one below ten times: lol1 stands for 10 copies of "lol", lol9 for
    // 1,000,000,000, about 3 GB of text from a short document.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int level = 2; level <= 9; ++level) {
        QByteArray line = "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            line += "&lol" + QByteArray::number(level - 1) + ';';
        laughs += line + "\">";
    }
    laughs += "]><lolz><a>kept</a><b>&lol9;</b></lolz>";

    const QByteArray deep = QByteArray("<lolz><a>kept</a>") + QByteArray("<n>").repeated(10000) + "x"
        + QByteArray("</n>").repeated(10000) + "</lolz>";

    struct Case
    {
        const char* name;
        QByteArray xml;
        // Whether the records before the fault are in the tree (not when the DTD is refused).
        bool keepsEarlierRecords = true;
    } const cases[] = {
        {"a mismatched end tag, more data after it", "<lolz><a>kept</a><b>x</c><d>late</d></lolz>"},
        {"truncated mid-element", "<lolz><a>kept</a><b>x"},
        {"bytes that are not UTF-8", "<lolz><a>kept</a><b>caf\xe9</b></lolz>"},
        // libxml2 stops at bytes its decoder refuses without telling the error handler.
        {"bytes the declared encoding cannot decode",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><lolz><a>kept</a><p>" + QByteArray(60, 'p')
             + "</p><b>\xff\xff</b><d>late</d></lolz>"},
        {"an external entity",
         "<!DOCTYPE lolz [<!ENTITY x SYSTEM \"" + secretURL + "\">]><lolz><a>kept</a><b>&x;</b></lolz>"},
        {"a parameter entity loading declarations",
         "<!DOCTYPE lolz [<!ENTITY % p SYSTEM \"" + dtdURL + "\"> %p;]><lolz><a>kept</a><b>&x;</b></lolz>",
         false},
        {"an external DTD", "<!DOCTYPE lolz SYSTEM \"" + dtdURL + "\"><lolz><a>kept</a><b>&x;</b></lolz>"},
        {"billion laughs", laughs},
        {"nesting 10,000 deep", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBWarningCatcher warnings;
        XMLStreamParser parser;
        // Cutting at half means that the fault can lie in either piece, and that parseData may be
        // called again after an error.
        const qsizetype half = c.xml.size() / 2;
        parser.parseData(c.xml.left(half));
        parser.parseData(c.xml.mid(half));
        parser.parseEnd();
        const std::string tree = streamTreeText(parser.document());
        ASSERT_TRUE(parser.hasError()) << tree.substr(0, 1000);
        EXPECT_TRUE(warnings.all().contains("XMLStreamParser: " + parser.firstError())) << warnings.all().toStdString();
        if (c.keepsEarlierRecords) {
            EXPECT_NE(tree.find(R"("a":"kept")"), std::string::npos) << tree.substr(0, 1000);
        }
        EXPECT_EQ(tree.find("SECRET"), std::string::npos) << tree.substr(0, 1000);
        EXPECT_EQ(tree.find("late"), std::string::npos) << tree.substr(0, 1000);
        // Two copies side by side would mean that at least lol1 had been expanded.
        EXPECT_EQ(tree.find("lollol"), std::string::npos) << tree.substr(0, 1000);
        // Also bounds the deep nesting: 10,000 levels would need at least 6 characters each,
        // 60,000 in all.
        EXPECT_LT(tree.size(), 3000u);
    }
}
