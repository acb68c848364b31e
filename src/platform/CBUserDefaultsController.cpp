#include "platform/CBUserDefaultsController.h"

#include "platform/CBMainThread.h"
#include "platform/CBUserDefaults.h"

namespace {

// The "values" of the controller: every key is a default. Changes are announced by the
// controller, which hears them from the defaults, so a write here is announced once, like any.
class CBUserDefaultsValues final : public CBObject
{
public:
    explicit CBUserDefaultsValues(CBUserDefaults& defaults) : m_defaults(defaults) {}

    QVariant valueForKey(const QString& key) const override { return m_defaults.objectForKey(key); }
    // Nil removes the default, so the registered one shows again.
    void setValueForKey(const QVariant& value, const QString& key) override { m_defaults.setObject(value, key); }

private:
    CBUserDefaults& m_defaults;
};

} // namespace

CB_REGISTER_CLASS(CBUserDefaultsController, CBObject)
{
    cls.addKey(QStringLiteral("values"), [](const CBObject* o) {
        return CBVariant(static_cast<const CBUserDefaultsController*>(o)->values());
    });
}

CBUserDefaultsController* CBUserDefaultsController::sharedUserDefaultsController()
{
    CBAssertIsMainThread();
    // Never destroyed: observers anywhere may hold its values object until the very end.
    static CBUserDefaultsController* shared = new CBUserDefaultsController(CBUserDefaults::standardUserDefaults());
    return shared;
}

CBUserDefaultsController::CBUserDefaultsController(CBUserDefaults& defaults)
    : m_defaults(defaults), m_values(std::make_unique<CBUserDefaultsValues>(defaults)),
      m_self(std::make_shared<CBUserDefaultsController*>(this))
{
    const std::weak_ptr<CBUserDefaultsController*> self = m_self;
    m_changeToken = m_defaults.addChangeObserver([self](const QString& key) {
        if (CBIsMainThread()) {
            if (const auto alive = self.lock())
                (*alive)->defaultDidChange(key);
            return;
        }
        CBPerformOnMainThread([self, key] {
            if (const auto alive = self.lock())
                (*alive)->defaultDidChange(key);
        });
    });
}

CBUserDefaultsController::~CBUserDefaultsController()
{
    m_defaults.removeChangeObserver(m_changeToken);
    m_self.reset();
}

CBObject* CBUserDefaultsController::values() const
{
    return m_values.get();
}

void CBUserDefaultsController::defaultDidChange(const QString& key)
{
    m_values->willChangeValueForKey(key);
    m_values->didChangeValueForKey(key);
}
