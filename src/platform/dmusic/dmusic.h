// DirectMusic as the game uses it: COM start-up and object creation, a loader
// that finds segment files in a search directory, segments made from
// Standard MIDI Files, and a performance that plays one primary segment,
// carries a master volume and reports segment starts and ends through a
// notification event. Backed by FluidSynth with a General MIDI SoundFont
// packaged by Debian; the performance's audio streams into the OpenAL context
// of the DirectSound device, or is rendered on request when offline rendering
// is enabled (dmusic_offline.h).
#pragma once

#include <cstdint>

#include "platform/win32/com.h"
#include "platform/win32/types.h"

using WCHAR = char16_t;
using REFERENCE_TIME = std::int64_t;
using MUSIC_TIME = std::int32_t;
using REFCLSID = const GUID&;

// ---- COM ----------------------------------------------------------------------

constexpr DWORD CLSCTX_INPROC = 0x3;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// S_OK the first time on a thread, S_FALSE after.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Makes the loader or the performance by class and interface identifier.
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out);

// ---- results ------------------------------------------------------------------

constexpr HRESULT DMUS_S_END = 0x08781291;
constexpr HRESULT DMUS_E_NOT_INIT = static_cast<HRESULT>(0x88781202u);
constexpr HRESULT DMUS_E_LOADER_FAILEDOPEN = static_cast<HRESULT>(0x887811A1u);
constexpr HRESULT DMUS_E_LOADER_NOFILENAME = static_cast<HRESULT>(0x887811A5u);
constexpr HRESULT DMUS_E_LOADER_BADPATH = static_cast<HRESULT>(0x887811A2u);
constexpr HRESULT DMUS_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x887811A7u);
constexpr HRESULT DMUS_E_LOADER_NOCLASSID = static_cast<HRESULT>(0x887811A4u);
constexpr HRESULT DMUS_E_NOT_DOWNLOADED_TO_PORT = static_cast<HRESULT>(0x887811ABu);
constexpr HRESULT DMUS_E_NO_AUDIOPATH_CONFIG = static_cast<HRESULT>(0x88781219u);
constexpr HRESULT DMUS_E_TYPE_UNSUPPORTED = static_cast<HRESULT>(0x8878115Cu);
constexpr HRESULT DMUS_E_ALREADY_INITED = static_cast<HRESULT>(0x88781203u);

// ---- constants ----------------------------------------------------------------

constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
constexpr DWORD DMUS_APATH_DYNAMIC_3D = 6;
constexpr DWORD DMUS_APATH_DYNAMIC_MONO = 7;
constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;

constexpr DWORD DMUS_AUDIOF_3D = 0x1;
constexpr DWORD DMUS_AUDIOF_ENVIRON = 0x2;
constexpr DWORD DMUS_AUDIOF_EAX = 0x4;
constexpr DWORD DMUS_AUDIOF_DMOS = 0x8;
constexpr DWORD DMUS_AUDIOF_STREAMING = 0x10;
constexpr DWORD DMUS_AUDIOF_BUFFERS = 0x20;
constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;

constexpr DWORD DMUS_SEGF_REFTIME = 1 << 6;
constexpr DWORD DMUS_SEGF_SECONDARY = 1 << 7;
constexpr DWORD DMUS_SEGF_QUEUE = 1 << 8;
constexpr DWORD DMUS_SEGF_CONTROL = 1 << 9;
constexpr DWORD DMUS_SEGF_AFTERPREPARETIME = 1 << 10;
constexpr DWORD DMUS_SEGF_GRID = 1 << 11;
constexpr DWORD DMUS_SEGF_BEAT = 1 << 12;
constexpr DWORD DMUS_SEGF_MEASURE = 1 << 13;
constexpr DWORD DMUS_SEGF_DEFAULT = 1 << 14;
constexpr DWORD DMUS_SEGF_NOINVALIDATE = 1 << 15;

constexpr DWORD DMUS_SEG_REPEAT_INFINITE = 0xFFFFFFFFu;

constexpr DWORD DMUS_NOTIFICATION_SEGSTART = 0;
constexpr DWORD DMUS_NOTIFICATION_SEGEND = 1;
constexpr DWORD DMUS_NOTIFICATION_SEGALMOSTEND = 2;
constexpr DWORD DMUS_NOTIFICATION_SEGLOOP = 3;
constexpr DWORD DMUS_NOTIFICATION_SEGABORT = 4;

constexpr float DMUS_VOLUME_MIN = -20000.0f;  // hundredths of a decibel
constexpr float DMUS_VOLUME_MAX = 2000.0f;

extern const GUID CLSID_DirectMusicLoader;
extern const GUID CLSID_DirectMusicPerformance;
extern const GUID CLSID_DirectMusicSegment;
extern const GUID IID_IDirectMusicLoader8;
extern const GUID IID_IDirectMusicPerformance8;
extern const GUID IID_IDirectMusicSegment8;
extern const GUID GUID_DirectMusicAllTypes;
extern const GUID GUID_StandardMIDIFile;
extern const GUID GUID_PerfMasterVolume;
extern const GUID GUID_NOTIFICATION_SEGMENT;
extern const GUID GUID_NOTIFICATION_PERFORMANCE;

// ---- structures ---------------------------------------------------------------

struct IDirectMusicSegmentState8;

// The head of every performance message.
struct DMUS_PMSG {
    DWORD dwSize;
    REFERENCE_TIME rtTime;
    MUSIC_TIME mtTime;
    DWORD dwFlags;
    DWORD dwPChannel;
    DWORD dwVirtualTrackID;
    DWORD dwType;
    DWORD dwVoiceID;
    DWORD dwGroupID;
    LPUNKNOWN punkUser;
};

struct DMUS_NOTIFICATION_PMSG : DMUS_PMSG {
    GUID guidNotificationType;
    DWORD dwNotificationOption;
    DWORD dwField1;
    DWORD dwField2;
};

struct DMUS_AUDIOPARAMS {
    DWORD dwSize;
    BOOL fInitNow;
    DWORD dwValidData;
    DWORD dwFeatures;
    DWORD dwVoices;
    DWORD dwSampleRate;
    GUID clsidDefaultSynth;
};

// ---- interfaces ---------------------------------------------------------------

struct IDirectMusicPerformance8;

struct IDirectMusicAudioPath8 : IUnknown {
    virtual HRESULT Activate(BOOL activate) = 0;
    virtual HRESULT SetVolume(LONG volume, DWORD duration) = 0;
};

struct IDirectMusicSegmentState8 : IUnknown {
    virtual HRESULT GetSegment(struct IDirectMusicSegment8** out) = 0;
};

struct IDirectMusicSegment8 : IUnknown {
    virtual HRESULT SetRepeats(DWORD repeats) = 0;
    virtual HRESULT GetRepeats(DWORD* repeats) = 0;
    virtual HRESULT SetParam(REFGUID type, DWORD group, DWORD index, MUSIC_TIME time, LPVOID data) = 0;
    virtual HRESULT Download(LPUNKNOWN audioPathOrPerformance) = 0;
    virtual HRESULT Unload(LPUNKNOWN audioPathOrPerformance) = 0;
    // The segment's own audio-path configuration; a MIDI segment has none.
    virtual HRESULT GetAudioPathConfig(LPUNKNOWN* out) = 0;
};

struct IDirectMusicLoader8 : IUnknown {
    virtual HRESULT SetSearchDirectory(REFGUID classId, const WCHAR* path, BOOL clear) = 0;
    virtual HRESULT LoadObjectFromFile(REFGUID classId, REFIID iid, const WCHAR* fileName, LPVOID* out) = 0;
    virtual HRESULT ReleaseObjectByUnknown(LPUNKNOWN object) = 0;
    virtual void CollectGarbage() = 0;
};

struct IDirectMusicPerformance8 : IUnknown {
    // Needs the window for nothing here; the synthesiser gets `channels`
    // MIDI channels (at least 16) on the default path type.
    virtual HRESULT InitAudio(LPUNKNOWN* music, LPUNKNOWN* sound, HWND window, DWORD defaultPathType,
                              DWORD channels, DWORD flags, DMUS_AUDIOPARAMS* parameters) = 0;
    virtual HRESULT CloseDown() = 0;
    virtual HRESULT PlaySegmentEx(LPUNKNOWN source, const WCHAR* segmentName, LPUNKNOWN transition, DWORD flags,
                                  std::int64_t startTime, IDirectMusicSegmentState8** state, LPUNKNOWN from,
                                  LPUNKNOWN audioPath) = 0;
    virtual HRESULT StopEx(LPUNKNOWN object, std::int64_t stopTime, DWORD flags) = 0;
    virtual HRESULT IsPlaying(IDirectMusicSegment8* segment, IDirectMusicSegmentState8* state) = 0;
    virtual HRESULT CreateAudioPath(LPUNKNOWN configuration, BOOL activate, IDirectMusicAudioPath8** out) = 0;
    virtual HRESULT SetGlobalParam(REFGUID type, LPVOID data, DWORD size) = 0;
    virtual HRESULT GetGlobalParam(REFGUID type, LPVOID data, DWORD size) = 0;
    virtual HRESULT AddNotificationType(REFGUID type) = 0;
    virtual HRESULT RemoveNotificationType(REFGUID type) = 0;
    virtual HRESULT SetNotificationHandle(HANDLE event, REFERENCE_TIME keep) = 0;
    // S_OK with the next message, S_FALSE when none is waiting.
    virtual HRESULT GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** out) = 0;
    virtual HRESULT FreePMsg(DMUS_PMSG* message) = 0;
};
