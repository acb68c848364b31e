#pragma once

// A thin owner of one sqlite3 connection and its prepared statements (store internals only).

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class CBSQLiteStatement
{
public:
    enum Step { Row, Done, Error };
    explicit CBSQLiteStatement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~CBSQLiteStatement();
    CBSQLiteStatement(const CBSQLiteStatement&) = delete;
    CBSQLiteStatement& operator=(const CBSQLiteStatement&) = delete;

    void reset();
    void clearBindings();
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString& text);
    void bindBlob(int index, const QByteArray& bytes);
    // Plain values only: numbers, texts, bytes, booleans, dates (milliseconds since the epoch, UTC).
    void bindVariant(int index, const QVariant& value);
    Step step();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The column as SQLite holds it: qlonglong, double, QString, QByteArray or nil.
    QVariant variant(int column) const;
    int columnCount() const;
    // Whether running it leaves the file as it is (sqlite3_stmt_readonly).
    bool isReadOnly() const;

private:
    sqlite3_stmt* m_statement;
};

class CBSQLiteConnection
{
public:
    CBSQLiteConnection();
    ~CBSQLiteConnection();
    CBSQLiteConnection(const CBSQLiteConnection&) = delete;
    CBSQLiteConnection& operator=(const CBSQLiteConnection&) = delete;

    // Opens an existing file (create false) or creates it. Read-only connections never write.
    bool open(const QString& path, bool create, bool readOnly, QString* error);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }

    bool exec(const QString& sql, QString* error = nullptr);
    // How long a statement waits for a lock another connection holds before it fails as busy.
    void setBusyTimeout(int milliseconds);
    // Whether the last failure was another connection's lock (SQLITE_BUSY or SQLITE_LOCKED).
    bool isBusy() const;
    // Whether the last failure came from where the store lies rather than from what was written:
    // the disk is full (or SQLite's page limit is reached), the system failed a read or write, or
    // the file may not be written. Another write would fail the same way.
    bool failedOnTheDisk() const;
    // Cached by text; owned by the connection. nullptr with the message in error.
    CBSQLiteStatement* prepare(const QString& sql, QString* error = nullptr);
    // Not cached: for one-off statements.
    std::unique_ptr<CBSQLiteStatement> prepareOnce(const QString& sql, QString* error = nullptr);
    QString lastError() const;
    qint64 changes() const;
    bool tableExists(const QString& table);
    QStringList columnsOfTable(const QString& table);
    bool inTransaction() const;
    // BEGIN IMMEDIATE, counted as a writer waiting for the store file's write lock meanwhile, so
    // that a connection keeping a write transaction open across saves (an import) commits soon.
    bool beginWrite(QString* error = nullptr);
    // Whether a connection of this process waits in beginWrite for this store file's write lock.
    bool othersWaitToWrite() const;

    sqlite3* handle() const { return m_db; }

    // Frames in the store's write-ahead log after this connection's last commit (set by the
    // coordinator's wal hook; 0 before any commit and after this connection restarted the log).
    int logFrames() const { return m_logFrames; }
    void setLogFrames(int frames) { m_logFrames = frames; }

private:
    sqlite3* m_db = nullptr;
    int m_logFrames = 0;
    QString m_path;
    std::unordered_map<QString, std::unique_ptr<CBSQLiteStatement>> m_cache;
};

// Single-quoted SQL identifier helper: "name" with inner quotes doubled.
QString CBSQLQuote(const QString& identifier);
