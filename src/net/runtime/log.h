// The layer's logs: a line is a bracketed header of optional fields, an
// indentation and the printf-style message, handed to an output device. The
// trace log adds a level to each line and drops lines below its threshold.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "net/runtime/time_value.h"

namespace net {

constexpr std::size_t kLogLineSize = 4096;
constexpr std::size_t kLogLineLimit = 4094;

enum LogLevel : std::int32_t {
    LogDebug = 1,
    LogInfo = 2,
    LogWarning = 3,
    LogError = 4,
    LogFatal = 5,
    LogSilent = 6,
};

// "Unknown" outside 1-6; null for 6, which writes no level field.
const char* GetLogLevelName(std::int32_t level);

class LogEntry {
public:
    explicit LogEntry(const char* text) : m_szText(text) {}
    virtual ~LogEntry() = default;
    virtual const char* GetText() const { return m_szText; }

private:
    const char* m_szText;
};

class LogDevice : public RefCountedObject {
public:
    virtual void Write(const LogEntry& entry) = 0;
};

// printf("%s\n") and a flush of standard output.
class ConsoleLogDevice : public LogDevice {
public:
    void Write(const LogEntry& entry) override;
};

// The debugger output, one line per entry.
class DebuggerLogDevice : public LogDevice {
public:
    void Write(const LogEntry& entry) override;
};

class LogFilter : public RefCountedObject {
public:
    virtual bool Accept(std::int32_t level, const char* format) = 0;
};

// A text under construction that never grows beyond the line limit.
class LineText {
public:
    LineText(char* buffer, std::size_t limit) : m_pBuffer(buffer), m_uiLimit(limit) { Clear(); }
    void Clear();
    void Append(const char* text);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list arguments);
    void DropLast();
    const char* Get() const { return m_pBuffer; }
    std::size_t GetLength() const { return m_uiLength; }

private:
    char* m_pBuffer;
    std::size_t m_uiLimit;
    std::size_t m_uiLength = 0;
};

class EntryFormatter : public RefCountedObject {
public:
    using HeaderSource = std::uint32_t (*)();
    enum Switch {
        SwitchThread,
        SwitchProcess,
        SwitchElapsed,
        SwitchDate,
        SwitchSessionTime,
        SwitchUnused,
        SwitchStation,
        SwitchCo,
        SwitchCID,
        SwitchPID,
        SwitchCount,
    };

    EntryFormatter();

    virtual void Clear(LineText& line);
    virtual void Open(LineText& line);
    virtual void WriteHeader(LineText& line);
    virtual void Close(LineText& line);
    virtual void WriteIndentation(LineText& line);
    virtual void WriteMessage(LineText& line, const char* format, va_list arguments);
    virtual void Finish(LineText& line);

    void SetSwitch(Switch which, bool on) { m_abSwitches[which] = on; }
    bool GetSwitch(Switch which) const { return m_abSwitches[which]; }
    void SetPrefix(const char* prefix) { m_strPrefix = prefix; }
    // Numbering is on while the counter is not 0.
    void SetLineCounter(std::uint32_t counter) { m_uiLineCounter = counter; }
    void AddIndentation(std::int32_t amount);
    std::uint32_t GetIndentation() const { return m_uiIndentation.load(); }

    // Process-wide sources of header fields; null when there is none.
    static void SetSessionTimeSource(HeaderSource source);
    static void SetStationSource(HeaderSource source);
    static void SetCoSource(HeaderSource source);
    static void SetCIDSource(HeaderSource source);
    static void SetPIDSource(HeaderSource source);

private:
    std::atomic<std::uint32_t> m_uiIndentation{0};
    std::uint32_t m_uiLineCounter = 0;
    bool m_abSwitches[SwitchCount] = {};
    String m_strPrefix{nullptr};
    TimeValue m_tStart;
};

class Log {
public:
    Log();
    virtual ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    virtual void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void WriteLevelField(LineText& line, std::int32_t level);

    void Write(const char* format, va_list arguments, std::int32_t level);

    // Takes over the device and deletes the previous one; null removes it.
    void SetDevice(LogDevice* device);
    void SetFilter(LogFilter* filter);
    EntryFormatter* GetFormatter() { return m_pFormatter; }

    static Log& GetInstance();

private:
    std::recursive_mutex m_lock;
    LogDevice* m_pDevice;
    EntryFormatter* m_pFormatter;
    LogFilter* m_pFilter = nullptr;
};

class TraceLog : public Log {
public:
    explicit TraceLog(std::int32_t threshold) : m_iThreshold(threshold) {}

    // Written only when level is at or above the threshold.
    void Trace(std::int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void WriteLevelField(LineText& line, std::int32_t level) override;

    std::int32_t GetThreshold() const { return m_iThreshold.load(); }
    void SetThreshold(std::int32_t threshold) { m_iThreshold.store(threshold); }
    // The flag word that switches the traces of single concerns on (0x10
    // operations, 0x200 protocol messages, ...); 0 at start.
    std::uint32_t GetFlags() const { return m_uiFlags.load(); }
    void SetFlags(std::uint32_t flags) { m_uiFlags.store(flags); }
    bool HasFlags(std::uint32_t mask) const { return (m_uiFlags.load() & mask) == mask; }

    static TraceLog& GetInstance();

private:
    std::atomic<std::int32_t> m_iThreshold;
    std::atomic<std::uint32_t> m_uiFlags{0};
};

// Indents the lines of the process log while it exists.
class TraceLevelGuard {
public:
    explicit TraceLevelGuard(std::int32_t amount);
    ~TraceLevelGuard();
    TraceLevelGuard(const TraceLevelGuard&) = delete;
    TraceLevelGuard& operator=(const TraceLevelGuard&) = delete;

private:
    std::int32_t m_iAmount;
};

}  // namespace net
