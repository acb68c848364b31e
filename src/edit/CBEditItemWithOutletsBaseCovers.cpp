#include "edit/CBEditItemWithOutletsBase.h"

void CBEditItemWithOutletsBase::registerCoverKeys(CBClass&) {}

void CBEditItemWithOutletsBase::buildCoverWells(QWidget*) {}

QString CBEditItemWithOutletsBase::backdropPath() const
{
    return {};
}

void CBEditItemWithOutletsBase::setBackdrop(const QString&) {}

void CBEditItemWithOutletsBase::loadBackdrop(const QString&) {}

void CBEditItemWithOutletsBase::setCoverForItems(const QList<CBCollectible*>&, const QString&, int) {}
