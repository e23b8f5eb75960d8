#pragma once

#include "connectlib/export.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <mutex>

namespace ConnectLib {

// The process-wide log: one file a day, "rs_yyyyMMdd.log" in the log folder.
// Every line also goes to the debug output and to SIGNAL_logPrint. The
// signal is emitted while the write mutex is held, so a receiver connected
// directly must not log (it would block on that mutex).
//
// The file says each thing once and stays bounded, as a system log does:
// - A line whose text (after the "[time] [pid] " prefix) repeats the one
//   before is not written again; one line saying how many times it repeated
//   follows when a different line comes, the day ends, the log closes, or a
//   run of repeats has lasted repeatFlushSeconds.
// - A day's file holds at most dayLimit() bytes. Once full, one line says so
//   and further lines are dropped; when the day ends or the log closes, one
//   line says how many were dropped. The file never grows past the limit.
// The debug output and the signal still get every line.
class KTLIB_EXPORT Logger : public QObject {
    Q_OBJECT
public:
    // Created on first use; writes a header and removes log files more than
    // 20 days old.
    static Logger* instance();
    // Destroys the logger (footer written); the next instance() makes a new
    // one. Call only when no other thread logs any more.
    static void drop();

    ~Logger() override;

    // Appends line as it is (callers add the prefix) and a line end.
    void logPrint(QString line);
    // Full path of the file being written.
    QString getCurrentFile();

    // Bytes one day's file may hold, the lines already in it counted.
    static constexpr qint64 defaultDayLimit = 32 * 1024 * 1024;
    // Seconds after which a run of repeated lines has its count written.
    static constexpr int repeatFlushSeconds = 60;
    qint64 dayLimit();
    // Tests lower it; a file already past the new limit takes no more lines.
    void setDayLimit(qint64 bytes);

signals:
    void SIGNAL_logPrint(QString line);

private:
    Logger();
    Q_DISABLE_COPY(Logger)

    bool openFileFor(const QDateTime& date);
    void writeLine(const QString& line);
    bool writeClosing(const QString& line);
    void writeRepeats(bool closing);
    void closeDay();
    void writeHeader(const QDateTime& now);
    void writeFooter(const QDateTime& now);
    void removeOldFiles(const QDateTime& now);

    std::mutex m_writeMutex;
    QFile m_file;
    QDateTime m_fileDate;
    QString m_logDir;
    qint64 m_dayLimit = defaultDayLimit;
    qint64 m_fileBytes = 0;
    qint64 m_droppedLines = 0;
    qint64 m_droppedBytes = 0;
    // The text of the last line written (prefix cut) and its repeats since.
    QString m_lastText;
    qint64 m_repeats = 0;
    QDateTime m_repeatsSince;
};

} // namespace ConnectLib
