/*
 * Keeps one process-wide pointer to the current product and one query type per thread, and
 * supplies the base preference calls, which go straight to the standard user defaults. The pointer
 * is atomic but not owning: setCurrent stores it, and the destructor withdraws it. Query type
 * scopes nest like a stack, each holding the value it replaced.
 */
#include "foundation/CBProduct.h"

#include "foundation/CBMetadataRegistry.h"
#include "platform/CBUserDefaults.h"

#include <atomic>

namespace {
std::atomic<CBProduct*> s_product{nullptr};
thread_local int t_queryType = CBQueryTypeScope::kNoQueryType;
} // namespace

CBProduct* CBProduct::current()
{
    return s_product.load();
}

void CBProduct::setCurrent(CBProduct* product)
{
    s_product.store(product);
}

const CBMetadataRegistry* CBProduct::currentRegistry()
{
    const CBProduct* product = current();
    return product ? &product->registry() : nullptr;
}

CBProduct::~CBProduct()
{
    CBProduct* self = this;
    // Clears the pointer only while it still names this object, so destroying a replaced product
    // leaves its successor current.
    s_product.compare_exchange_strong(self, nullptr);
}

QVariant CBProduct::preferenceForKey(const QString& key) const
{
    return CBUserDefaults::standardUserDefaults().objectForKey(key);
}

void CBProduct::setPreference(const QVariant& value, const QString& key)
{
    CBUserDefaults::standardUserDefaults().setObject(value, key);
}

QVariant CBProduct::applicationPreferenceForKey(const QString& key) const
{
    return CBUserDefaults::standardUserDefaults().objectForKey(key);
}

void CBProduct::setApplicationPreference(const QVariant& value, const QString& key)
{
    CBUserDefaults::standardUserDefaults().setObject(value, key);
}

CBQueryTypeScope::CBQueryTypeScope(int queryType) : m_previous(t_queryType)
{
    t_queryType = queryType;
}

CBQueryTypeScope::~CBQueryTypeScope()
{
    t_queryType = m_previous;
}

int CBQueryTypeScope::current()
{
    return t_queryType;
}
