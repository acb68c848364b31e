#pragma once

#include "platform/CBUserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

// Fresh user defaults for each test: begin() points the standard defaults at an empty domain in
// a folder of its own, end() drops that folder and leaves the defaults on an empty domain between
// tests, so nothing one test sets reaches the next, nor the user's own preferences.
class CBFreshUserDefaults
{
public:
    void begin()
    {
        m_test = std::make_unique<QTemporaryDir>(m_root.filePath(QStringLiteral("test-XXXXXX")));
        CBUserDefaults::resetStandardUserDefaults(m_test->filePath(QStringLiteral("preferences.plist")));
    }

    void end()
    {
        CBUserDefaults::resetStandardUserDefaults(m_root.filePath(QStringLiteral("between/preferences.plist")));
        m_test.reset();
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_test;
};
