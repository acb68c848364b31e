// The push parsers of the XML import and of the streaming reader give back all the memory libxml2
// took for them, also for documents that declare entities: libxml2 then keeps a document of its
// own in the parser context, which freeing the context leaves behind.

#include "formats/CBXMLImportStream.h"
#include "formats/XMLStreamParser.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// libxml2's blocks still held, counted through its memory hooks while a pass runs.
class CBXMLMemoryWatch
{
public:
    CBXMLMemoryWatch()
    {
        // Its one-time set-up is not the pass's.
        xmlInitParser();
        xmlMemGet(&m_free, &m_malloc, &m_realloc, &m_strdup);
        xmlMemSetup(&release, &allocate, &reallocate, &duplicate);
    }
    ~CBXMLMemoryWatch() { xmlMemSetup(m_free, m_malloc, m_realloc, m_strdup); }

    static std::size_t held()
    {
        // The last error is kept for the whole thread, not for the pass.
        xmlResetLastError();
        const std::lock_guard<std::mutex> lock(mutex());
        return blocks().size();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static std::unordered_set<void*>& blocks()
    {
        static std::unordered_set<void*> shared;
        return shared;
    }
    static void* noted(void* block)
    {
        if (block) {
            const std::lock_guard<std::mutex> lock(mutex());
            blocks().insert(block);
        }
        return block;
    }
    static void forget(void* block)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        blocks().erase(block);
    }
    static void release(void* block)
    {
        forget(block);
        std::free(block);
    }
    static void* allocate(size_t size) { return noted(std::malloc(size)); }
    static void* reallocate(void* block, size_t size)
    {
        void* moved = std::realloc(block, size);
        if (moved || size == 0)
            forget(block);
        return noted(moved);
    }
    static char* duplicate(const char* text)
    {
        const size_t size = std::strlen(text) + 1;
        void* copy = allocate(size);
        if (copy)
            std::memcpy(copy, text, size);
        return static_cast<char*>(copy);
    }

    xmlFreeFunc m_free = nullptr;
    xmlMallocFunc m_malloc = nullptr;
    xmlReallocFunc m_realloc = nullptr;
    xmlStrdupFunc m_strdup = nullptr;
};

class CBXMLMemoryItems : public CBXMLImportItemCollector
{
public:
    CBXMLMemoryItems() : CBXMLImportItemCollector(QStringLiteral("music")) {}

protected:
    void itemCollected(const QByteArray&) override {}
};

TEST(CBXMLPushParserMemoryTest, NothingOfLibxml2IsLeftAfterAPass)
{
    const struct
    {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"no declarations", "<l><music><t>A</t></music></l>"},
        {"an entity declared and used",
         "<!DOCTYPE l [<!ENTITY a \"x\">]><l><music><t>&a;</t></music></l>"},
        {"entities declared, cut short in an item",
         "<!DOCTYPE m [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><musicinfo><musiclist><music><title>&b;</title>"
         "</music><music><title>Cut"},
        {"an entity declared, broken after it", "<!DOCTYPE l [<!ENTITY a \"x\">]><l><music></t></music></l>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CBXMLMemoryWatch watch;
        const std::size_t before = CBXMLMemoryWatch::held();
        {
            CBXMLMemoryItems pass;
            pass.parseBytes(c.xml, CBXMLImportStream::kChunkSize);
        }
        EXPECT_EQ(CBXMLMemoryWatch::held(), before) << "the import's pass";
        {
            XMLStreamParser reader;
            reader.parseData(c.xml);
            reader.parseEnd();
        }
        EXPECT_EQ(CBXMLMemoryWatch::held(), before) << "the streaming reader";
    }
}

} // namespace
