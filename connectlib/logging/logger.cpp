#include "connectlib/logging/logger.h"

#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <atomic>
#include <mutex>

namespace ConnectLib {

namespace {
// Tested before and after taking the creation mutex, so it must be atomic.
std::atomic<Logger*> s_instance{nullptr};

const int maxLogAgeDays = 20;
const QString ruler = QString(82, QLatin1Char('='));
const QString stampFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
// Kept free below the limit for the lines that close a day (repeat and drop
// counts, footer), so they are written even when the file is full.
const qint64 closingReserve = 1024;

// The text after "[HH:mm:ss.zzz] [pid] ", so lines differing only in their
// time still count as repeats; a line without that prefix is its own text.
QString textOf(const QString& line)
{
    static const QLatin1String stampEnd("] [");
    if (!line.startsWith(QLatin1Char('[')) || line.midRef(13, 3) != stampEnd)
        return line;
    const int end = line.indexOf(QLatin1String("] "), 16);
    return end < 0 ? line : line.mid(end + 2);
}

std::mutex& creationMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::mutex& dropMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

Logger* Logger::instance()
{
    Logger* logger = s_instance.load(std::memory_order_acquire);
    if (!logger) {
        std::lock_guard<std::mutex> lock(creationMutex());
        logger = s_instance.load(std::memory_order_acquire);
        if (!logger) {
            logger = new Logger;
            s_instance.store(logger, std::memory_order_release);
        }
    }
    return logger;
}

void Logger::drop()
{
    if (!s_instance.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(dropMutex());
    Logger* logger = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    if (!logger)
        return;
    delete logger;
}

Logger::Logger()
{
    const QString logPath = Common::getLogPath();
    if (!logPath.isEmpty())
        m_logDir = logPath + QLatin1Char('/');
    const QDateTime now = Clock::now();
    if (!openFileFor(now)) {
        qDebug() << "Logger file open failed!";
        return;
    }
    writeHeader(now);
    removeOldFiles(now);
}

Logger::~Logger()
{
    if (m_file.isOpen()) {
        closeDay();
        writeFooter(Clock::now());
        m_file.close();
    }
}

void Logger::logPrint(QString line)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    qDebug().noquote() << line;

    const QDateTime now = Clock::now();
    if (m_fileDate.date().daysTo(now.date()) > 0) {
        // A new day starts a new file, without a header; the old one gets its
        // counts but no footer.
        if (m_file.isOpen())
            closeDay();
        m_file.close();
        if (!openFileFor(now))
            qDebug() << "Logger file open failed!";
    }
    if (m_file.isOpen()) {
        QString text = textOf(line);
        if (m_repeatsSince.isValid() && text == m_lastText) {
            ++m_repeats;
            if (m_repeatsSince.secsTo(now) >= repeatFlushSeconds) {
                writeRepeats(false);
                m_repeatsSince = now;
            }
        } else {
            writeRepeats(false);
            writeLine(line);
            m_lastText = std::move(text);
            m_repeatsSince = now;
        }
        m_file.flush();
    }
    emit SIGNAL_logPrint(line);
}

qint64 Logger::dayLimit()
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_dayLimit;
}

void Logger::setDayLimit(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_dayLimit = bytes;
}

QString Logger::getCurrentFile()
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return m_file.fileName();
}

bool Logger::openFileFor(const QDateTime& date)
{
    m_fileDate = date;
    m_fileBytes = 0;
    m_droppedLines = 0;
    m_droppedBytes = 0;
    m_lastText.clear();
    m_repeats = 0;
    m_repeatsSince = QDateTime();
    if (m_logDir.isEmpty()) // no private folder to write into
        return false;
    m_file.setFileName(m_logDir + QStringLiteral("rs_") +
                       date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // An earlier run of the same day counts toward the limit.
    m_fileBytes = m_file.size();
    return true;
}

void Logger::writeLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_fileBytes + bytes.size() <= m_dayLimit - closingReserve) {
        m_file.write(bytes);
        m_fileBytes += bytes.size();
        return;
    }
    if (m_droppedLines == 0) {
        writeClosing(appendLogPrefix(QStringLiteral("Log limit of ") + QString::number(m_dayLimit) +
                                     QStringLiteral(" bytes a day reached: further lines of "
                                                    "the day are dropped and counted")));
    }
    ++m_droppedLines;
    m_droppedBytes += bytes.size();
}

// Past the reserve too, up to the limit itself; false when it did not fit.
bool Logger::writeClosing(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_fileBytes + bytes.size() > m_dayLimit)
        return false;
    m_file.write(bytes);
    m_fileBytes += bytes.size();
    return true;
}

void Logger::writeRepeats(bool closing)
{
    if (m_repeats == 0)
        return;
    const QString line =
        appendLogPrefix(QStringLiteral("Last line repeated ") + QString::number(m_repeats) +
                        QLatin1String(m_repeats == 1 ? " more time" : " more times"));
    m_repeats = 0;
    if (closing)
        writeClosing(line);
    else
        writeLine(line);
}

void Logger::closeDay()
{
    writeRepeats(true);
    if (m_droppedLines > 0) {
        writeClosing(appendLogPrefix(
            QStringLiteral("Lines dropped after the day's log reached its limit of ") +
            QString::number(m_dayLimit) + QStringLiteral(" bytes: ") +
            QString::number(m_droppedLines) + QStringLiteral(" (") +
            QString::number(m_droppedBytes) + QStringLiteral(" bytes)")));
        m_droppedLines = 0;
        m_droppedBytes = 0;
    }
    m_file.flush();
}

void Logger::writeHeader(const QDateTime& now)
{
    writeLine(QString());
    writeLine(ruler);
    writeLine(QStringLiteral("Application started at: ") + now.toString(stampFormat));
    writeLine(QStringLiteral("Qt version: ") + QString::fromLatin1(qVersion()));
    writeLine(QStringLiteral("OS version: ") + QSysInfo::prettyProductName());
    writeLine(QStringLiteral("Logfile path: ") + m_logDir);
    writeLine(ruler);
    writeLine(QString());
    m_file.flush();
}

void Logger::writeFooter(const QDateTime& now)
{
    writeClosing(QString());
    writeClosing(ruler);
    writeClosing(QStringLiteral("Application closed at: ") + now.toString(stampFormat));
    writeClosing(ruler);
    m_file.flush();
}

// File ages count in calendar days from the last modification (birth times
// are often not kept on Linux).
void Logger::removeOldFiles(const QDateTime& now)
{
    const QFileInfoList files = QDir(m_logDir).entryInfoList(
        {QStringLiteral("rs_????????.log")}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QFileInfo& file : files) {
        if (file.lastModified().date().daysTo(now.date()) <= maxLogAgeDays)
            continue;
        writeLine(QStringLiteral("Removing logfile: ") + file.absoluteFilePath());
        QFile::remove(file.absoluteFilePath());
    }
    m_file.flush();
}

} // namespace ConnectLib
