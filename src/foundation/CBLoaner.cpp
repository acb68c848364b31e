/*
 * Adds an address and an e-mail address to a person, writes them into both XML forms, reads them
 * back from a parsed element and counts the loans made to the loaner. Both writers let CBPerson
 * produce its part and place the output of contactElements inside the same enclosing element.
 * Reading takes the two fields from direct children of the element and leaves a field alone when
 * its child is absent.
 */
#include "foundation/CBLoaner.h"

#include "foundation/CBLoan.h"
#include "foundation/CBMergeAdder.h"
#include "foundation/EscapedStrings.h"
#include "foundation/CBDocumentState.h"
#include "store/CBFetchRequest.h"
#include "store/CBManagedObjectContext.h"
#include "store/CBPredicate.h"

#include <libxml/tree.h>

namespace {

void contactElements(QString& xml, const QString& address, const QString& email)
{
    if (!address.isEmpty())
        xml += QStringLiteral("<address>%1</address>").arg(EscapedStrings::elementTextAsTyped(address));
    if (!email.isEmpty())
        xml += QStringLiteral("<email>%1</email>").arg(EscapedStrings::elementTextAsTyped(email));
}

// The decoded text of the last child element of that name; null when there is none.
QString lastChildText(xmlNode* parent, const char* name)
{
    // The loop does not stop at a match, so a later child of the same name wins. Only direct
    // children count, and a null parent ends in the null result.
    xmlNode* last = nullptr;
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            last = child;
    }
    if (!last)
        return {};
    // libxml2 hands over an allocated string that must be freed here; fromUtf8 copies it first.
    // Null content becomes "" before decoding, to keep an empty element apart from a missing one.
    xmlChar* content = xmlNodeGetContent(last);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QStringLiteral("");
    xmlFree(content);
    return CBItem::decodedXMLText(text);
}

} // namespace

QStringList CBLoaner::editLookupColumns()
{
    return {QStringLiteral("Sort Name"), QStringLiteral("Display Name"), QStringLiteral("First Name"),
            QStringLiteral("Last Name"), QStringLiteral("E-mail Address"), QStringLiteral("Address"),
            QStringLiteral("The"), QStringLiteral("URL"), QStringLiteral("Used"), QStringLiteral("ID"),
            QStringLiteral("Image URL")};
}

QStringList CBLoaner::editLookupKeys()
{
    // The first eleven keys match the eleven titles of editLookupColumns by position, so change
    // both lists together. The four image keys after them have no title.
    return {QStringLiteral("SortName"), QStringLiteral("DisplayName"), QStringLiteral("FirstName"),
            QStringLiteral("LastName"), QStringLiteral("Email"), QStringLiteral("Address"),
            QStringLiteral("The"), QStringLiteral("URL"), QStringLiteral("used"), QStringLiteral("UniqueID"),
            QStringLiteral("ImageUrl"), QStringLiteral("Image"), QStringLiteral("TemplateImage"),
            QStringLiteral("ImageProcessedPath"), QStringLiteral("TemplateImageProcessedPath")};
}

QString CBLoaner::toXML(const QString& elementName) const
{
    QString xml;
    if (!elementName.isEmpty())
        xml += QStringLiteral("<%1>").arg(elementName);
    // The empty name asks for the person's part without an element of its own, since the enclosing
    // one is opened and closed here.
    xml += CBPerson::toXML(QString());
    contactElements(xml, Address(), Email());
    if (!elementName.isEmpty())
        xml += QStringLiteral("</%1>").arg(elementName);
    return xml;
}

void CBLoaner::exportXMLToString(QString& exportString) const
{
    QString person;
    CBPerson::exportXMLToString(person, QStringLiteral("loaner"));
    const QString closing = QStringLiteral("</loaner>");
    // The person's text ends with its closing tag; cutting those 9 characters makes room for the
    // contact elements inside the element. This relies on nothing following that tag, and the
    // separate string keeps exportString out of the cut.
    person.chop(closing.size());
    contactElements(person, Address(), Email());
    exportString += person + closing;
}

void CBLoaner::parseLoaner(_xmlNode* element)
{
    if (!element)
        return;
    const QString email = lastChildText(element, "email");
    if (!email.isNull())
        setEmail(email);
    const QString address = lastChildText(element, "address");
    if (!address.isNull())
        setAddress(address);
}

int CBLoaner::used() const
{
    // The count runs in the document's main context, not necessarily the loaner's own, so the
    // loaner is matched by UniqueID instead of by object. Without a main context the count is 0.
    CBManagedObjectContext* context = CBDocumentState::mainContextFor(managedObjectContext());
    if (!context)
        return 0;
    CBFetchRequest request(QStringLiteral("Loan"));
    request.setPredicate(CBPredicate::predicateWithFormat(QStringLiteral("Loaner.ItemDelegate.UniqueID = %d"),
                                                          {QVariant(UniqueID())}));
    return int(context->countForFetchRequest(request));
}

CB_REGISTER_CLASS(CBLoaner, CBPerson)
{
    cls.addKey(QStringLiteral("used"), &CBLoaner::used);
    CBAddMergeAdder(cls, QStringLiteral("addLoan:"), QStringLiteral("Loan"));
}
