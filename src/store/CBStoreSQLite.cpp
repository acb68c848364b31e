#include "store/CBStoreSQLite.h"

#include "store/CBStoreTextFunctions.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// The connections waiting in beginWrite, by store file; the count alone spares the lock while
// nobody waits, which is nearly always.
struct WaitingWriters
{
    std::mutex mutex;
    QHash<QString, int> byPath;
    std::atomic<int> total{0};

    static WaitingWriters& shared()
    {
        static auto* writers = new WaitingWriters; // never destroyed: threads may outlive statics
        return *writers;
    }
    void add(const QString& path, int delta)
    {
        const std::lock_guard lock(mutex);
        int& count = byPath[path];
        count += delta;
        if (count <= 0)
            byPath.remove(path);
        total += delta;
    }
    bool any(const QString& path)
    {
        if (total.load() <= 0)
            return false;
        const std::lock_guard lock(mutex);
        return byPath.value(path) > 0;
    }
};

// Orders texts by UTF-16 code units, as QString::compare does, so that sorting in SQL and in
// memory agree also beyond the Basic Multilingual Plane.
int compareUtf16(void*, int leftBytes, const void* left, int rightBytes, const void* right)
{
    int n = std::min(leftBytes, rightBytes) / 2;
    auto* a = static_cast<const char16_t*>(left);
    auto* b = static_cast<const char16_t*>(right);
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return leftBytes < rightBytes ? -1 : (leftBytes > rightBytes ? 1 : 0);
}

} // namespace

QString CBSQLQuote(const QString& identifier)
{
    QString out = identifier;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// ---------------------------------------------------------------------------------------------

CBSQLiteStatement::~CBSQLiteStatement()
{
    sqlite3_finalize(m_statement);
}

void CBSQLiteStatement::reset()
{
    sqlite3_reset(m_statement);
}

void CBSQLiteStatement::clearBindings()
{
    sqlite3_clear_bindings(m_statement);
}

void CBSQLiteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void CBSQLiteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void CBSQLiteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void CBSQLiteStatement::bindText(int index, const QString& text)
{
    sqlite3_bind_text16(m_statement, index, text.isNull() ? static_cast<const void*>(u"") : text.utf16(),
                        int(text.size() * 2), SQLITE_TRANSIENT);
}

void CBSQLiteStatement::bindBlob(int index, const QByteArray& bytes)
{
    sqlite3_bind_blob(m_statement, index, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void CBSQLiteStatement::bindVariant(int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        bindNull(index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
        bindText(index, *static_cast<const QString*>(value.constData()));
        return;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        bindInt64(index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        bindDouble(index, value.toDouble());
        return;
    case QMetaType::QByteArray:
        bindBlob(index, value.toByteArray());
        return;
    case QMetaType::QDateTime:
        bindInt64(index, value.toDateTime().toMSecsSinceEpoch());
        return;
    case QMetaType::QDate:
        bindInt64(index, value.toDate().startOfDay().toMSecsSinceEpoch());
        return;
    default:
        bindText(index, value.toString());
    }
}

CBSQLiteStatement::Step CBSQLiteStatement::step()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return Row;
    if (rc == SQLITE_DONE)
        return Done;
    return Error;
}

bool CBSQLiteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 CBSQLiteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double CBSQLiteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString CBSQLiteStatement::text(int column) const
{
    // Most texts are ASCII: read them as stored (UTF-8), without SQLite's UTF-16 copy. Any other
    // text goes through SQLite's own conversion, as it always has.
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT) {
        // Numbers and bytes as SQLite converts them.
    } else if (auto* utf8 = sqlite3_column_text(m_statement, column)) {
        const int size = sqlite3_column_bytes(m_statement, column);
        bool ascii = true;
        for (int i = 0; i < size && ascii; ++i)
            ascii = utf8[i] < 0x80;
        if (ascii)
            return QString::fromLatin1(reinterpret_cast<const char*>(utf8), size);
    }
    auto* data = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
    int bytes = sqlite3_column_bytes16(m_statement, column);
    if (!data)
        return {};
    return QString(reinterpret_cast<const QChar*>(data), bytes / 2);
}

QByteArray CBSQLiteStatement::blob(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    int bytes = sqlite3_column_bytes(m_statement, column);
    return data ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray("");
}

QVariant CBSQLiteStatement::variant(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(int64(column));
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return blob(column);
    default:
        return {};
    }
}

int CBSQLiteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool CBSQLiteStatement::isReadOnly() const
{
    return sqlite3_stmt_readonly(m_statement) != 0;
}

// ---------------------------------------------------------------------------------------------

CBSQLiteConnection::CBSQLiteConnection() = default;

CBSQLiteConnection::~CBSQLiteConnection()
{
    close();
}

bool CBSQLiteConnection::open(const QString& path, bool create, bool readOnly, QString* error)
{
    // A write that fires triggers keeps a copy of every page it changes until it ends (the
    // statement journal). Past 64 KiB SQLite moves it into a temporary file, a system call per
    // page: an insert into a table with triggers and a dozen indexes passes that, and a save wrote
    // its journal ten times over. Kept in memory, and emptied after each statement. Never moved to
    // a file: a journal moved from an in-memory part larger than about 128 KiB fails its statement
    // as a full disk (SQLite 3.40), so a statement rewriting a large table (a kept table refilled
    // at opening) could not run at all; such a statement holds its pages in memory until it ends.
    // Process-wide, so only possible before SQLite's first use; otherwise the file stays.
    static const bool statementJournalInMemory = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1) == SQLITE_OK;
    Q_UNUSED(statementJournalInMemory);
    close();
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    flags |= SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("The store file %1 could not be opened: %2")
                         .arg(path, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    m_path = path;
    sqlite3_extended_result_codes(m_db, 1);
    // Other contexts may hold the write lock for the length of a save (contexts choose their own
    // wait by thread).
    sqlite3_busy_timeout(m_db, 60000);
    sqlite3_create_collation(m_db, "CBTEXT", SQLITE_UTF16_ALIGNED, nullptr, compareUtf16);
    // Fetches translate the text operators through these.
    if (!CBRegisterStoreTextFunctions(m_db)) {
        if (error)
            *error = QStringLiteral("The store file %1 could not be opened: %2")
                         .arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
        close();
        return false;
    }
    return true;
}

void CBSQLiteConnection::close()
{
    m_cache.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool CBSQLiteConnection::exec(const QString& sql, QString* error)
{
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return false;
    }
    return true;
}

void CBSQLiteConnection::setBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

bool CBSQLiteConnection::isBusy() const
{
    const int code = m_db ? sqlite3_errcode(m_db) & 0xff : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool CBSQLiteConnection::failedOnTheDisk() const
{
    if (!m_db)
        return false;
    const int code = sqlite3_errcode(m_db) & 0xff;
    const int system = sqlite3_system_errno(m_db);
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_CANTOPEN
           || system == ENOSPC || system == EDQUOT;
}

CBSQLiteStatement* CBSQLiteConnection::prepare(const QString& sql, QString* error)
{
    if (auto it = m_cache.find(sql); it != m_cache.end()) {
        it->second->reset();
        it->second->clearBindings();
        return it->second.get();
    }
    auto statement = prepareOnce(sql, error);
    if (!statement)
        return nullptr;
    return m_cache.emplace(sql, std::move(statement)).first->second.get();
}

std::unique_ptr<CBSQLiteStatement> CBSQLiteConnection::prepareOnce(const QString& sql, QString* error)
{
    sqlite3_stmt* statement = nullptr;
    QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = lastError();
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::make_unique<CBSQLiteStatement>(statement);
}

QString CBSQLiteConnection::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no connection");
}

qint64 CBSQLiteConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

bool CBSQLiteConnection::tableExists(const QString& table)
{
    CBSQLiteStatement* s = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    if (!s)
        return false;
    s->bindText(1, table);
    bool found = s->step() == CBSQLiteStatement::Row;
    s->reset();
    return found;
}

QStringList CBSQLiteConnection::columnsOfTable(const QString& table)
{
    QStringList out;
    auto s = prepareOnce(QStringLiteral("PRAGMA table_info(%1)").arg(CBSQLQuote(table)));
    if (!s)
        return out;
    while (s->step() == CBSQLiteStatement::Row)
        out.append(s->text(1));
    return out;
}

bool CBSQLiteConnection::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool CBSQLiteConnection::beginWrite(QString* error)
{
    WaitingWriters& writers = WaitingWriters::shared();
    writers.add(m_path, 1);
    const bool begun = exec(QStringLiteral("BEGIN IMMEDIATE"), error);
    writers.add(m_path, -1);
    return begun;
}

bool CBSQLiteConnection::othersWaitToWrite() const
{
    return WaitingWriters::shared().any(m_path);
}
