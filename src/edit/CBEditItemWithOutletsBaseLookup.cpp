#include "edit/CBEditItemWithOutletsBase.h"

#include "edit/CBProxyItem.h"

void CBEditItemWithOutletsBase::registerLookupKeys(CBClass&) {}

void CBEditItemWithOutletsBase::openEditLookupWithComboBox(QComboBox*, const QString&, CBArrayController*, const QString&)
{
}

std::shared_ptr<CBProxyItem> CBEditItemWithOutletsBase::proxyWithLookupItem(const QString&, const QString&,
                                                                          QList<std::shared_ptr<CBProxyItem>>&)
{
    return nullptr;
}
