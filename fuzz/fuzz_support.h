// Helpers shared by the harnesses: failing with the input shown, quiet logging, and a
// scratch folder for parsers that read files.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// Stops the run with what broke and the input in hex; libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* harness, const char* what, const QByteArray& input)
{
    std::fprintf(stderr, "%s: broken: %s\n  input: %s\n", harness, what, input.toHex(' ').constData());
    std::abort();
}

inline void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Formatting log lines for every random input would cost most of the run.
inline void quietLogs()
{
    QLoggingCategory::setFilterRules(QStringLiteral("quillmar.*=false"));
    qInstallMessageHandler(discardMessage);
}

// The harness's name (its file name) and the input it is checking, for the report.
inline QByteArray& harnessName()
{
    static QByteArray name("fuzz");
    return name;
}
inline QByteArray& currentInput()
{
    static QByteArray input;
    return input;
}

// Makes the input the one being checked and returns it.
inline const QByteArray& takeInput(const std::uint8_t* data, std::size_t size)
{
    currentInput() = QByteArray(reinterpret_cast<const char*>(data), int(size));
    return currentInput();
}

// Stops the run unless the property holds.
inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(harnessName().constData(), what, currentInput());
}

// One temporary folder for the whole process. Every call of path() names a new file:
// the settings class caches files by name and checks a rewritten one only by its
// time stamp (milliseconds) and size, so reusing a name within one millisecond could
// read the previous input.
class Scratch
{
public:
    static Scratch& instance()
    {
        static Scratch scratch;
        return scratch;
    }

    QString path(const char* suffix)
    {
        return m_dir.path() + QStringLiteral("/f%1%2").arg(++m_count).arg(QLatin1String(suffix));
    }

    // A new file holding `bytes`; aborts when it cannot be written.
    QString fileWith(const QByteArray& bytes, const char* suffix)
    {
        const QString name = path(suffix);
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fail("scratch", "a scratch file cannot be written", bytes);
        return name;
    }

private:
    Scratch() : m_dir(QDir::tempPath() + QStringLiteral("/quillmar-fuzz-XXXXXX"))
    {
        if (!m_dir.isValid())
            fail("scratch", "no temporary folder", QByteArray());
    }
    QTemporaryDir m_dir;
    quint64 m_count = 0;
};

// The file's bytes; a null array when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an empty file, told apart from a missing one
    return bytes;
}

// Removes the files a case made, so the folder stays small over millions of runs.
class Cleanup
{
public:
    ~Cleanup()
    {
        for (const QString& path : m_paths)
            QFile::remove(path);
    }
    const QString& operator<<(const QString& path)
    {
        m_paths << path;
        return path;
    }

private:
    QStringList m_paths;
};

} // namespace FuzzSupport

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (*argc > 0) {
        const QByteArray path((*argv)[0]);
        FuzzSupport::harnessName() = path.mid(path.lastIndexOf('/') + 1);
    }
    FuzzSupport::quietLogs();
    return 0;
}
