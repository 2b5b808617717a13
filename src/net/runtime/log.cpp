/*
 * Builds log lines in a fixed stack buffer and hands them to a replaceable device. Log::Write
 * holds the log's lock while it runs the filter, then the formatter's steps in a fixed order:
 * header fields between Open and Close, indentation, message. Each header field ends in one
 * separator character, which Close relies on. TraceLog puts a threshold test in front of Write and
 * fills in the level field. The sources of some header fields are shared by all formatters in the
 * process.
 */
#include "net/runtime/log.h"

#include <cstdio>
#include <cstring>

#include "net/runtime/globals.h"
#include "platform/win32/debug.h"
#include "platform/win32/sync.h"
#include "platform/win32/systime.h"

namespace net {

namespace {
// These start null and are atomic because they may be set while other threads are writing lines.
std::atomic<EntryFormatter::HeaderSource> sessionTimeSource{nullptr};
std::atomic<EntryFormatter::HeaderSource> stationSource{nullptr};
std::atomic<EntryFormatter::HeaderSource> coSource{nullptr};
std::atomic<EntryFormatter::HeaderSource> cidSource{nullptr};
std::atomic<EntryFormatter::HeaderSource> pidSource{nullptr};
}  // namespace

const char* GetLogLevelName(std::int32_t level)
{
    switch (level) {
    case LogDebug: return "Debug";
    case LogInfo: return "Info";
    case LogWarning: return "Warning";
    case LogError: return "Error";
    case LogFatal: return "Fatal";
    case LogSilent: return nullptr;
    default: return "Unknown";
    }
}

void ConsoleLogDevice::Write(const LogEntry& entry)
{
    std::printf("%s\n", entry.GetText());
    std::fflush(stdout);
}

void DebuggerLogDevice::Write(const LogEntry& entry)
{
    OutputDebugStringA(entry.GetText());
    OutputDebugStringA("\n");
}

void LineText::Clear()
{
    m_uiLength = 0;
    m_pBuffer[0] = '\0';
}

void LineText::Append(const char* text)
{
    std::size_t length = std::strlen(text);
    // The length never exceeds the limit, so this subtraction cannot wrap. The buffer must hold
    // limit + 1 bytes, the last for the terminator.
    if (length > m_uiLimit - m_uiLength)
        length = m_uiLimit - m_uiLength;
    std::memcpy(m_pBuffer + m_uiLength, text, length);
    m_uiLength += length;
    m_pBuffer[m_uiLength] = '\0';
}

void LineText::AppendFormatV(const char* format, va_list arguments)
{
    // The size passed includes the terminator, hence the + 1.
    int written = std::vsnprintf(m_pBuffer + m_uiLength, m_uiLimit - m_uiLength + 1, format, arguments);
    // On a formatting error the old end is restored, which discards partial output.
    if (written < 0) {
        m_pBuffer[m_uiLength] = '\0';
        return;
    }
    // vsnprintf returns the length the full text would need, even when it was cut. With a limit of
    // 4094, a length of 4090 and 10 characters wanted, the length grows by 4 only.
    m_uiLength += static_cast<std::size_t>(written) > m_uiLimit - m_uiLength ? m_uiLimit - m_uiLength : written;
    m_pBuffer[m_uiLength] = '\0';
}

void LineText::AppendFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    AppendFormatV(format, arguments);
    va_end(arguments);
}

void LineText::DropLast()
{
    if (m_uiLength > 0)
        m_pBuffer[--m_uiLength] = '\0';
}

EntryFormatter::EntryFormatter() : m_tStart(Time::GetTime()) {}

void EntryFormatter::Clear(LineText& line)
{
    line.Clear();
}

void EntryFormatter::Open(LineText& line)
{
    line.Append("(");
}

namespace {
void appendSourced(LineText& line, const char* name, EntryFormatter::HeaderSource source, bool zeroIsUnknown)
{
    // With zeroIsUnknown the value prints in hex and 0 counts as missing: 31 gives "S:1f|" and 0
    // gives "S:unknown|". Without it the value prints in decimal, so 0 gives "CID:0|".
    if (source) {
        std::uint32_t value = source();
        if (value || !zeroIsUnknown) {
            line.AppendFormat(zeroIsUnknown ? "%s:%x|" : "%s:%d|", name, value);
            return;
        }
    }
    line.AppendFormat("%s:unknown|", name);
}
}  // namespace

void EntryFormatter::WriteHeader(LineText& line)
{
    if (!m_strPrefix.IsNull())
        line.AppendFormat("%s|", m_strPrefix.CStr());
    if (m_abSwitches[SwitchProcess])
        line.AppendFormat("P:%x|", 0u);
    // This field ends in a comma instead of a bar; Close drops one character whichever it is.
    if (m_abSwitches[SwitchThread])
        line.AppendFormat("%x,", GetCurrentThreadId());
    if (m_uiLineCounter != 0)
        line.AppendFormat("#:%d|", m_uiLineCounter++);
    if (m_abSwitches[SwitchDate]) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        line.AppendFormat("Da:%4d-%02d-%02d %02d:%02d:%02d|", now.wYear, now.wMonth, now.wDay, now.wHour,
                          now.wMinute, now.wSecond);
    }
    if (m_abSwitches[SwitchElapsed])
        line.AppendFormat("Ti:%d|", static_cast<int>(Time::GetTime() - m_tStart));
    if (m_abSwitches[SwitchSessionTime]) {
        // Without a source this field is left out, where the fields below print "unknown".
        if (HeaderSource source = sessionTimeSource.load())
            line.AppendFormat("Ti:%d|", source());
    }
    if (m_abSwitches[SwitchStation])
        appendSourced(line, "S", stationSource.load(), true);
    if (m_abSwitches[SwitchCID])
        appendSourced(line, "CID", cidSource.load(), false);
    if (m_abSwitches[SwitchPID])
        appendSourced(line, "PID", pidSource.load(), false);
    if (m_abSwitches[SwitchCo])
        appendSourced(line, "Co", coSource.load(), false);
}

void EntryFormatter::Close(LineText& line)
{
    // With no fields written the bracket is removed, so the line starts with its indentation.
    // Otherwise the last separator gives way to the closing bracket: "(Info|" becomes "(Info) ".
    if (std::strcmp(line.Get(), "(") == 0) {
        line.Clear();
        return;
    }
    line.DropLast();
    line.Append(") ");
}

void EntryFormatter::WriteIndentation(LineText& line)
{
    static const char spaces[] = "                         ";  // 25
    std::uint32_t indentation = m_uiIndentation.load();
    // Points into the tail of the 25 spaces: an indentation of 4 starts at offset 21 and leaves 4.
    // Larger values are capped at 25 so the pointer stays inside the array.
    line.Append(spaces + (sizeof spaces - 1) - (indentation > 25 ? 25 : indentation));
}

void EntryFormatter::WriteMessage(LineText& line, const char* format, va_list arguments)
{
    line.AppendFormatV(format, arguments);
}

void EntryFormatter::Finish(LineText&) {}

void EntryFormatter::AddIndentation(std::int32_t amount)
{
    std::uint32_t current = m_uiIndentation.load();
    std::int64_t next;
    do {
        // Computed in 64 bits so that a negative result shows up and is clamped: 2 with an amount
        // of -5 gives 0, not a huge unsigned value. A failed exchange reloads current, and the sum
        // is made again.
        next = static_cast<std::int64_t>(current) + amount;
        if (next < 0)
            next = 0;
    } while (!m_uiIndentation.compare_exchange_weak(current, static_cast<std::uint32_t>(next)));
}

void EntryFormatter::SetSessionTimeSource(HeaderSource source)
{
    sessionTimeSource.store(source);
}

void EntryFormatter::SetStationSource(HeaderSource source)
{
    stationSource.store(source);
}

void EntryFormatter::SetCoSource(HeaderSource source)
{
    coSource.store(source);
}

void EntryFormatter::SetCIDSource(HeaderSource source)
{
    cidSource.store(source);
}

void EntryFormatter::SetPIDSource(HeaderSource source)
{
    pidSource.store(source);
}

Log::Log() : m_pDevice(new ConsoleLogDevice), m_pFormatter(new EntryFormatter) {}

Log::~Log()
{
    if (m_pDevice)
        m_pDevice->ReleaseRef();
    if (m_pFormatter)
        m_pFormatter->ReleaseRef();
    if (m_pFilter)
        m_pFilter->ReleaseRef();
}

void Log::Print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Level 0 is what the filter sees for plain prints. On a TraceLog this path bypasses the
    // threshold, and the level field reads "Unknown".
    Write(format, arguments, 0);
    va_end(arguments);
}

void Log::WriteLevelField(LineText&, std::int32_t) {}

void Log::Write(const char* format, va_list arguments, std::int32_t level)
{
    // Recursive, so a filter or device that logs to the same log does not deadlock. It also keeps
    // the device and filter from being replaced in the middle of a line.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_pDevice || !m_pFormatter)
        return;
    // The filter gets the unexpanded format string, so a rejected line costs no formatting.
    if (m_pFilter && !m_pFilter->Accept(level, format))
        return;
    char buffer[kLogLineSize];
    LineText line(buffer, kLogLineLimit);
    m_pFormatter->Clear(line);
    m_pFormatter->Open(line);
    WriteLevelField(line, level);
    m_pFormatter->WriteHeader(line);
    m_pFormatter->Close(line);
    m_pFormatter->WriteIndentation(line);
    m_pFormatter->WriteMessage(line, format, arguments);
    m_pFormatter->Finish(line);
    // The entry points into the stack buffer; a device that keeps the text beyond this call must
    // copy it.
    m_pDevice->Write(LogEntry(line.Get()));
}

void Log::SetDevice(LogDevice* device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Setting the current device again must not release it, since the log goes on using it.
    if (m_pDevice && m_pDevice != device)
        m_pDevice->ReleaseRef();
    m_pDevice = device;
}

void Log::SetFilter(LogFilter* filter)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_pFilter && m_pFilter != filter)
        m_pFilter->ReleaseRef();
    m_pFilter = filter;
}

Log& Log::GetInstance()
{
    return RuntimeGlobals().defaultLog;
}

void TraceLog::Trace(std::int32_t level, const char* format, ...)
{
    // Tested before the log's lock is taken, so dropped lines stay cheap. A threshold of 3 drops
    // levels 1 and 2 and lets 3 through.
    if (level < m_iThreshold.load())
        return;
    va_list arguments;
    va_start(arguments, format);
    Write(format, arguments, level);
    va_end(arguments);
}

void TraceLog::WriteLevelField(LineText& line, std::int32_t level)
{
    if (const char* name = GetLogLevelName(level))
        line.AppendFormat("%s|", name);
}

TraceLog& TraceLog::GetInstance()
{
    return RuntimeGlobals().traceLog;
}

TraceLevelGuard::TraceLevelGuard(std::int32_t amount) : m_iAmount(amount)
{
    // The indentation belongs to the formatter, not the thread, so lines that other threads print
    // to this log meanwhile are indented too. The trace log has its own formatter and is not
    // affected.
    if (EntryFormatter* formatter = Log::GetInstance().GetFormatter())
        formatter->AddIndentation(amount);
}

TraceLevelGuard::~TraceLevelGuard()
{
    if (EntryFormatter* formatter = Log::GetInstance().GetFormatter())
        formatter->AddIndentation(-m_iAmount);
}

}  // namespace net
