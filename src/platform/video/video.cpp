/*
 * Plays video files with FFmpeg, handing out pictures as 32-bit pixels and passing sound to a
 * caller-supplied output. VidOpen builds a decoder behind a handle; the caller then loops over
 * VidWait to learn whether a frame is due, VidDoFrame to decode it, VidCopyToBuffer to convert and
 * copy it, and VidNextFrame to advance the count or start again from the beginning. Packets flow
 * from the container either to the picture decoder or through the resampler to the sound output,
 * with some picture packets held back while sound is read ahead. The sound output must be set
 * before VidOpen, which takes its own copy of the pointer.
 */
#include "platform/video/video.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/win32/timers.h"

// FFmpeg is opened with the first video rather than linked: most runs of the
// game (the scenarios' copies have no start-up videos) and every test program
// that links the platform layer play none, and loading its libraries, with
// the eighty others they bring, cost each of those starts some 35 ms.
#define ZEPT_VIDEO_FUNCTIONS(X) \
    X(util, av_channel_layout_default) \
    X(util, av_channel_layout_uninit) \
    X(util, av_frame_alloc) \
    X(util, av_frame_free) \
    X(util, av_frame_move_ref) \
    X(util, av_frame_unref) \
    X(util, av_freep) \
    X(util, av_log_set_level) \
    X(util, av_malloc) \
    X(util, av_strdup) \
    X(util, av_strerror) \
    X(format, av_find_best_stream) \
    X(format, av_guess_frame_rate) \
    X(format, av_read_frame) \
    X(format, av_seek_frame) \
    X(format, avformat_alloc_context) \
    X(format, avformat_close_input) \
    X(format, avformat_find_stream_info) \
    X(format, avformat_open_input) \
    X(codec, av_packet_alloc) \
    X(codec, av_packet_free) \
    X(codec, av_packet_move_ref) \
    X(codec, av_packet_unref) \
    X(codec, avcodec_alloc_context3) \
    X(codec, avcodec_find_decoder) \
    X(codec, avcodec_flush_buffers) \
    X(codec, avcodec_free_context) \
    X(codec, avcodec_open2) \
    X(codec, avcodec_parameters_to_context) \
    X(codec, avcodec_receive_frame) \
    X(codec, avcodec_send_packet) \
    X(scale, sws_freeContext) \
    X(scale, sws_getCachedContext) \
    X(scale, sws_scale) \
    X(resample, swr_alloc_set_opts2) \
    X(resample, swr_convert) \
    X(resample, swr_free) \
    X(resample, swr_get_out_samples) \
    X(resample, swr_init)

namespace {
namespace lib {
// decltype takes each pointer's type from the FFmpeg headers without evaluating the name, so no
// link-time reference to the libraries arises. The pointers stay null until openLibraries fills
// them, so nothing in lib may be called before that succeeds.
#define ZEPT_VIDEO_POINTER(library, name) decltype(&::name) name = nullptr;
ZEPT_VIDEO_FUNCTIONS(ZEPT_VIDEO_POINTER)
#undef ZEPT_VIDEO_POINTER
}  // namespace lib

// Only what our own videos are made of, and the common containers of the
// same codecs: nothing else is probed or decoded.
constexpr char allowedFormats[] = "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,avi,ogg,nut";
// Applied to the container as well as to the decoders, since probing a file for stream information
// can open decoders of its own.
constexpr char allowedCodecs[] =
    "vp8,libvpx,vp9,libvpx-vp9,theora,mpeg4,h264,av1,libdav1d,libaom-av1,ffv1,rawvideo,mjpeg,"
    "vorbis,libvorbis,opus,libopus,flac,pcm_s16le,pcm_u8,pcm_f32le,mp2,mp3,aac";

// A caller this far behind starts the pace again rather than rush.
constexpr double catchUpLimitSeconds = 0.5;
// A guessed rate outside this range is ignored and the decoder keeps its default of 30 frames a
// second.
constexpr double minFramesPerSecond = 1.0;
constexpr double maxFramesPerSecond = 240.0;
constexpr std::size_t stagingAlign = 64;
// The sound is decoded this far ahead of the picture, so that it has not run
// out before the next frame comes; the picture packets read on the way wait,
// up to a bound (a file whose sound ends early must not be read whole).
constexpr double soundLeadSeconds = 0.3;
// Counted in picture packets; readSoundAhead stops at this many even when the sound is still short
// of its lead.
constexpr std::size_t heldPacketLimit = 128;

// Not owned. VidOpen copies the pointer into the decoder, so a later change affects only videos
// opened afterwards, and the object must outlive each video that uses it.
const VidSoundOutput* soundOutput = nullptr;
// Kept per thread, so a failure has to be read on the thread whose call failed.
thread_local std::string lastError;

void fail(const std::string& why)
{
    lastError = why;
}

// Opens the libraries and finds every function, once; "" when all were
// found, else what was missing. They stay open for the process's life.
const std::string& openLibraries()
{
    // The initialiser of a static local runs once even when threads race to it. A failure is
    // remembered as well: later calls return the same text and do not try again.
    static const std::string missing = []() -> std::string {
        struct Library {
            const char* file;
            void* handle;
        };
        // The major version comes from the headers this was compiled with. Struct fields such as
        // codecpar->width are read directly, and their layout is only stable within one major
        // version.
        Library util{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), nullptr};
        Library format{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), nullptr};
        Library codec{"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), nullptr};
        Library scale{"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), nullptr};
        Library resample{"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), nullptr};
        for (Library* library : {&util, &format, &codec, &scale, &resample}) {
            // RTLD_NOW makes unresolved symbols fail here instead of in the middle of playback;
            // RTLD_LOCAL keeps the libraries' names out of the global scope, so they are reached
            // through the lib pointers.
            library->handle = dlopen(library->file, RTLD_NOW | RTLD_LOCAL);
            if (!library->handle) {
                const char* why = dlerror();
                return std::string("the video libraries cannot be loaded: ") + (why ? why : library->file);
            }
        }
// The first column of ZEPT_VIDEO_FUNCTIONS must match the name of one of the local Library
// variables above, because the macro pastes it in as the variable to search.
#define ZEPT_VIDEO_FIND(library, name)                                                  \
    lib::name = reinterpret_cast<decltype(lib::name)>(dlsym(library.handle, #name));   \
    if (!lib::name)                                                                     \
        return std::string("the video libraries cannot be loaded: no " #name " in ") + library.file;
        ZEPT_VIDEO_FUNCTIONS(ZEPT_VIDEO_FIND)
#undef ZEPT_VIDEO_FIND
        return std::string();
    }();
    return missing;
}

std::string avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    lib::av_strerror(code, text, sizeof text);
    return text;
}

void quietLibraries()
{
    static std::once_flag once;
    // Damaged files are reported through VidGetError, not on stderr.
    std::call_once(once, [] { lib::av_log_set_level(AV_LOG_QUIET); });
}

// The clock in ticks, and ticks a second.
std::int64_t nowTicks(std::int64_t* perSecond)
{
    LARGE_INTEGER count{}, frequency{};
    // Without a usable performance counter the clock falls back to timeGetTime, whose ticks are
    // milliseconds. The frequency is checked for being positive because VidWait scales by it.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&count)) {
        *perSecond = 1000;
        return timeGetTime();
    }
    *perSecond = frequency.QuadPart;
    return count.QuadPart;
}

// Opens the container with the format and codec lists in force.
AVFormatContext* openContainer(const std::string& path, std::string* why)
{
    // The context is allocated by hand because both whitelists must be in place before
    // avformat_open_input starts probing.
    AVFormatContext* format = lib::avformat_alloc_context();
    if (!format) {
        *why = "out of memory";
        return nullptr;
    }
    // The lists are duplicated with FFmpeg's allocator since the context owns these strings and
    // frees them with itself.
    format->format_whitelist = lib::av_strdup(allowedFormats);
    format->codec_whitelist = lib::av_strdup(allowedCodecs);
    const int opened = lib::avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        *why = avText(opened);
        return nullptr;
    }
    // Some containers carry too little in their header; this reads ahead to fill in stream
    // parameters such as size and frame rate. On failure the context is still ours, so it is
    // closed here.
    const int info = lib::avformat_find_stream_info(format, nullptr);
    if (info < 0) {
        *why = avText(info);
        lib::avformat_close_input(&format);
        return nullptr;
    }
    return format;
}

// The number of packets of the stream, which is its number of frames.
std::uint32_t countPackets(const std::string& path, int streamIndex)
{
    std::string why;
    // A second, separate container is read to its end, so the playing one keeps its position. A
    // file that cannot be opened gives 0, which VidOpen reports as a stream without frames.
    AVFormatContext* format = openContainer(path, &why);
    if (!format)
        return 0;
    AVPacket* packet = lib::av_packet_alloc();
    std::uint32_t count = 0;
    while (packet && lib::av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == streamIndex && count < UINT32_MAX)
            ++count;
        // Each packet read holds a reference to its data, which has to be dropped before the next
        // read reuses the packet.
        lib::av_packet_unref(packet);
    }
    lib::av_packet_free(&packet);
    lib::avformat_close_input(&format);
    return count;
}

// Returns an opened decoder that the caller must free, or null with the reason in why.
AVCodecContext* openDecoder(const AVStream* stream, std::string* why)
{
    const AVCodec* codec = lib::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *why = "no decoder for the stream";
        return nullptr;
    }
    AVCodecContext* context = lib::avcodec_alloc_context3(codec);
    if (!context) {
        *why = "out of memory";
        return nullptr;
    }
    // Decoding with several frame threads would make the decoder hold back additional frames
    // before the first one comes out.
    context->thread_count = 1;
    context->codec_whitelist = lib::av_strdup(allowedCodecs);
    int result = lib::avcodec_parameters_to_context(context, stream->codecpar);
    if (result >= 0)
        result = lib::avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        *why = avText(result);
        lib::avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

}  // namespace

// All the state of one open video, owned by its VidHandle and released by freeDecoder. Pointers
// start out null so that a decoder abandoned halfway through VidOpen can be freed the same way as
// a complete one.
struct VidDecoder {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    // Scratch packet shared by feedVideo and readSoundAhead; both leave it unreferenced when they
    // return.
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;    // the decoder's output
    AVFrame* picture = nullptr;  // the last good frame
    bool havePicture = false;
    // Set when reading a packet fails, whether at the end of the file or through an error. Held
    // packets may still be waiting at that point.
    bool demuxEnded = false;
    // Keeps the null packet that starts draining the decoder from being sent twice.
    bool flushSent = false;
    SwsContext* scaler = nullptr;
    std::uint8_t* staging = nullptr;  // converted pixels, rows stagingAlign-aligned
    std::size_t stagingSize = 0;

    AVRational frameRate{30, 1};
    bool paceStarted = false;
    std::int64_t paceStart = 0;  // clock ticks
    // Raised by VidNextFrame and used by VidWait to work out when the next frame is due.
    std::int64_t framesSincePaceStart = 0;

    std::deque<AVPacket*> heldPictures;  // read ahead for the sound
    std::int64_t picturesDecoded = 0;  // since open, across restarts
    // Sample frames, not single values: one stereo pair counts as 1, the same unit as the sample
    // rate.
    std::int64_t soundFramesQueued = 0;

    const VidSoundOutput* output = nullptr;
    void* voice = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* audioFrame = nullptr;
    std::int32_t channels = 0;
    std::vector<std::int16_t> samples;
};

namespace {

void dropHeldPictures(VidDecoder* d)
{
    // Freeing clears only the loop's copy of the pointer, so the queue must be emptied right
    // after, before anything can use its stale entries.
    for (AVPacket* held : d->heldPictures)
        lib::av_packet_free(&held);
    d->heldPictures.clear();
}

// Also serves the error paths of VidOpen: the FFmpeg free functions used here accept members that
// are still null. The voice is closed through the output stored at opening time, not through the
// current global one.
void freeDecoder(VidDecoder* d)
{
    if (d->voice && d->output)
        d->output->close(d->voice);
    dropHeldPictures(d);
    lib::swr_free(&d->resampler);
    lib::sws_freeContext(d->scaler);
    lib::av_freep(&d->staging);
    lib::av_frame_free(&d->audioFrame);
    lib::av_frame_free(&d->frame);
    lib::av_frame_free(&d->picture);
    lib::av_packet_free(&d->packet);
    lib::avcodec_free_context(&d->video);
    lib::avcodec_free_context(&d->audio);
    lib::avformat_close_input(&d->format);
    delete d;
}

// Needs audioStream and output to be set. On false the decoder and resampler may be partly built,
// and VidOpen frees them.
bool openSound(VidDecoder* d, std::string* why)
{
    d->audio = openDecoder(d->format->streams[d->audioStream], why);
    if (!d->audio)
        return false;
    // Mono stays mono and anything wider is mixed down to stereo, so a six-channel track gives 2.
    d->channels = std::min(d->audio->ch_layout.nb_channels, 2);
    if (d->channels <= 0 || d->audio->sample_rate <= 0) {
        *why = "sound track without channels";
        return false;
    }
    AVChannelLayout outLayout;
    lib::av_channel_layout_default(&outLayout, d->channels);
    // Input and output share one sample rate, so only the channel layout and the sample format
    // change, to interleaved 16-bit.
    const int made = lib::swr_alloc_set_opts2(&d->resampler, &outLayout, AV_SAMPLE_FMT_S16, d->audio->sample_rate,
                                         &d->audio->ch_layout, d->audio->sample_fmt, d->audio->sample_rate, 0,
                                         nullptr);
    lib::av_channel_layout_uninit(&outLayout);
    if (made < 0 || lib::swr_init(d->resampler) < 0) {
        *why = "sound track cannot be converted";
        return false;
    }
    d->audioFrame = lib::av_frame_alloc();
    if (!d->audioFrame) {
        *why = "out of memory";
        return false;
    }
    // A null voice is no failure here: the picture plays on and decodeSound discards the sound
    // packets.
    d->voice = d->output->open(d->audio->sample_rate, d->channels);
    return true;
}

// Decodes one sound packet and queues what comes out. A damaged packet only
// loses its own sound.
void decodeSound(VidDecoder* d, const AVPacket* packet)
{
    if (!d->voice || lib::avcodec_send_packet(d->audio, packet) < 0)
        return;
    while (lib::avcodec_receive_frame(d->audio, d->audioFrame) == 0) {
        // An upper bound that includes samples still buffered in the resampler. With room for 1024
        // sample frames in stereo, the buffer below holds 2048 values.
        const int room = lib::swr_get_out_samples(d->resampler, d->audioFrame->nb_samples);
        if (room > 0) {
            d->samples.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(d->channels));
            auto* out = reinterpret_cast<std::uint8_t*>(d->samples.data());
            const int got = lib::swr_convert(d->resampler, &out, room,
                                        const_cast<const std::uint8_t**>(d->audioFrame->extended_data),
                                        d->audioFrame->nb_samples);
            if (got > 0) {
                d->output->queue(d->voice, d->samples.data(), got);
                d->soundFramesQueued += got;
            }
        }
        lib::av_frame_unref(d->audioFrame);
    }
}

// Back to the first packet: a seek, or when the container cannot seek, the
// file opened again.
bool rewind(VidDecoder* d)
{
    const AVStream* stream = d->format->streams[d->videoStream];
    // Streams need not begin at timestamp zero, so the seek aims at the stream's own start where
    // it is known.
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (lib::av_seek_frame(d->format, d->videoStream, start, AVSEEK_FLAG_BACKWARD) < 0) {
        std::string why;
        // The new container is opened before the old one is closed, so a failure leaves the
        // decoder with a valid format.
        AVFormatContext* again = openContainer(d->path, &why);
        if (!again) {
            fail(why);
            return false;
        }
        lib::avformat_close_input(&d->format);
        d->format = again;
    }
    // After the end has been drained a decoder accepts no packets until it is flushed; this also
    // drops pictures it kept for reference.
    lib::avcodec_flush_buffers(d->video);
    if (d->audio)
        lib::avcodec_flush_buffers(d->audio);
    // Held packets come from the old reading position and would otherwise be shown ahead of the
    // first frame. The running counts of pictures and sound are left alone, since readSoundAhead
    // compares one with the other.
    dropHeldPictures(d);
    d->demuxEnded = false;
    d->flushSent = false;
    return true;
}

// Feeds the video decoder one more packet (sound packets on the way go to the
// sound). False when a video packet was refused.
bool feedVideo(VidDecoder* d)
{
    // Held packets go first: they were read earlier than whatever the container gives next, and
    // they can remain after demuxEnded is set. The packet is freed whether the decoder took it or
    // not.
    if (!d->heldPictures.empty()) {
        AVPacket* held = d->heldPictures.front();
        d->heldPictures.pop_front();
        const bool accepted = lib::avcodec_send_packet(d->video, held) >= 0;
        lib::av_packet_free(&held);
        return accepted;
    }
    if (d->demuxEnded) {
        // The null packet tells the decoder to give out the frames it still keeps, after which it
        // reports the end to VidDoFrame.
        if (!d->flushSent) {
            d->flushSent = true;
            lib::avcodec_send_packet(d->video, nullptr);
        }
        return true;
    }
    if (lib::av_read_frame(d->format, d->packet) < 0) {
        d->demuxEnded = true;
        return true;
    }
    bool accepted = true;
    if (d->packet->stream_index == d->videoStream)
        accepted = lib::avcodec_send_packet(d->video, d->packet) >= 0;
    else if (d->packet->stream_index == d->audioStream)
        decodeSound(d, d->packet);
    lib::av_packet_unref(d->packet);
    return accepted;
}

// Reads on until the sound queued runs soundLeadSeconds ahead of the
// pictures decoded, keeping the picture packets met on the way.
void readSoundAhead(VidDecoder* d)
{
    if (!d->voice || !d->audio)
        return;
    // Example: 30 pictures at 30 frames a second are 1.0 s; with the lead of 0.3 s at 48000 Hz,
    // about 62400 sample frames should have been queued.
    const double pictureSeconds = static_cast<double>(d->picturesDecoded) / av_q2d(d->frameRate);
    const auto wanted = static_cast<std::int64_t>((pictureSeconds + soundLeadSeconds) * d->audio->sample_rate);
    while (d->soundFramesQueued < wanted && !d->demuxEnded && d->heldPictures.size() < heldPacketLimit) {
        if (lib::av_read_frame(d->format, d->packet) < 0) {
            d->demuxEnded = true;
            break;
        }
        if (d->packet->stream_index == d->audioStream) {
            decodeSound(d, d->packet);
        } else if (d->packet->stream_index == d->videoStream) {
            AVPacket* held = lib::av_packet_alloc();
            if (!held) {
                lib::av_packet_unref(d->packet);
                break;
            }
            // Moves the data reference without copying and leaves d->packet blank, so the unref at
            // the end of the loop cannot touch the held packet.
            lib::av_packet_move_ref(held, d->packet);
            d->heldPictures.push_back(held);
        }
        lib::av_packet_unref(d->packet);
    }
}

}  // namespace

// Returns a handle to be released with VidClose, or null with the reason available from
// VidGetError. The second argument is ignored.
HVID VidOpen(const char* path, std::uint32_t)
{
    if (const std::string& missing = openLibraries(); !missing.empty()) {
        fail(missing);
        return nullptr;
    }
    quietLibraries();
    if (!path || !*path) {
        fail("no file name");
        return nullptr;
    }
    auto* d = new VidDecoder;
    d->path = path;
    std::string why;
    d->format = openContainer(d->path, &why);
    if (!d->format) {
        fail(d->path + ": " + why);
        freeDecoder(d);
        return nullptr;
    }
    d->videoStream = lib::av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->videoStream < 0) {
        fail(d->path + ": no video stream");
        freeDecoder(d);
        return nullptr;
    }
    AVStream* stream = d->format->streams[d->videoStream];
    const int width = stream->codecpar->width;
    const int height = stream->codecpar->height;
    // Checked before a decoder is opened. VidCopyToBuffer checks again, as a decoded frame carries
    // its own size.
    if (width <= 0 || height <= 0 || width > static_cast<int>(vidMaxDimension) ||
        height > static_cast<int>(vidMaxDimension)) {
        fail(d->path + ": picture size " + std::to_string(width) + " x " + std::to_string(height) +
             " is not between 1 and " + std::to_string(vidMaxDimension));
        freeDecoder(d);
        return nullptr;
    }
    d->video = openDecoder(stream, &why);
    d->packet = lib::av_packet_alloc();
    d->frame = lib::av_frame_alloc();
    d->picture = lib::av_frame_alloc();
    if (!d->video || !d->packet || !d->frame || !d->picture) {
        fail(d->path + ": " + (why.empty() ? "out of memory" : why));
        freeDecoder(d);
        return nullptr;
    }

    const AVRational rate = lib::av_guess_frame_rate(d->format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= minFramesPerSecond && av_q2d(rate) <= maxFramesPerSecond)
        d->frameRate = rate;
    const double fps = av_q2d(d->frameRate);

    // The container's own count is used when it has one; otherwise the whole file is read once to
    // count packets, which takes longer for large files.
    std::uint32_t frames = stream->nb_frames > 0 && stream->nb_frames < UINT32_MAX
                               ? static_cast<std::uint32_t>(stream->nb_frames)
                               : countPackets(d->path, d->videoStream);
    if (frames == 0) {
        fail(d->path + ": the video stream holds no frames");
        freeDecoder(d);
        return nullptr;
    }

    d->output = soundOutput;
    d->audioStream = lib::av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, d->videoStream, nullptr, 0);
    std::uint32_t tracks = d->audioStream >= 0 ? 1 : 0;
    // With no sound output the track is still counted, but no audio decoder is opened and its
    // packets are discarded.
    if (d->audioStream >= 0 && d->output && !openSound(d, &why)) {
        // The picture still plays; only the sound is lost.
        lib::avcodec_free_context(&d->audio);
        lib::swr_free(&d->resampler);
        // No packet has stream index -1, so from here on the sound packets are skipped.
        d->audioStream = -1;
        tracks = 0;
    }

    auto* handle = new VidHandle{};
    handle->width = static_cast<std::uint32_t>(width);
    handle->height = static_cast<std::uint32_t>(height);
    handle->frames = frames;
    handle->frameNum = 1;
    // Rounded to the nearest thousandth: 30000/1001 is about 29.97003, which gives 29970.
    handle->framesPerSecondTimes1000 = static_cast<std::uint32_t>(fps * 1000.0 + 0.5);
    handle->soundTracks = tracks;
    handle->decoder = d;
    lastError.clear();
    return handle;
}

// Returns 1 while the current frame is not yet due and 0 once it may be shown. It does not sleep.
// The first call starts the clock and is due at once.
std::int32_t VidWait(HVID video)
{
    if (!video)
        return 0;
    VidDecoder* d = video->decoder;
    std::int64_t perSecond = 1;
    const std::int64_t now = nowTicks(&perSecond);
    if (!d->paceStarted) {
        d->paceStarted = true;
        d->paceStart = now;
        d->framesSincePaceStart = 0;
        return 0;
    }
    // In whole ticks, so that a frame is due exactly when its time comes.
    const auto offset = static_cast<__int128>(d->framesSincePaceStart) * perSecond * d->frameRate.den / d->frameRate.num;
    // Counting from the start of the pace keeps rounding from adding up. Example: at 1000 ticks a
    // second and a rate of 30/1, frame 3 is due 3 * 1000 * 1 / 30 = 100 ticks after the start.
    const std::int64_t due = d->paceStart + static_cast<std::int64_t>(offset);
    if (now < due)
        return 1;
    // The late frame becomes the new start, so the next one falls due a full frame period from
    // now.
    if (static_cast<double>(now - due) > catchUpLimitSeconds * static_cast<double>(perSecond)) {
        d->paceStart = now;
        d->framesSincePaceStart = 0;
    }
    return 0;
}

// Decodes one further picture on each successful call until the stream runs out. It asks the
// decoder first and feeds packets only when it wants more, because one packet may yield no frame
// at once. Returns 0 on success and 1 on failure.
std::int32_t VidDoFrame(HVID video)
{
    if (!video)
        return 1;
    VidDecoder* d = video->decoder;
    for (;;) {
        const int received = lib::avcodec_receive_frame(d->video, d->frame);
        if (received == 0) {
            // The previous picture is released only now that a new one has arrived, so a failed
            // decode leaves the last good picture available for copying.
            lib::av_frame_unref(d->picture);
            lib::av_frame_move_ref(d->picture, d->frame);
            d->havePicture = true;
            ++d->picturesDecoded;
            readSoundAhead(d);
            return 0;
        }
        // Example: if the container promised 100 frames and the data ends while frame 95 is
        // wanted, frames becomes 95, the last picture stands in for it, and the next VidNextFrame
        // rewinds.
        if (received == AVERROR_EOF) {
            // Fewer frames than the container said: this one is the last.
            video->frames = std::max<std::uint32_t>(video->frameNum, 1);
            if (d->havePicture)
                return 0;
            fail(d->path + ": no frame could be decoded");
            return 1;
        }
        // EAGAIN only means that the decoder needs more input; other codes are real errors.
        if (received != AVERROR(EAGAIN)) {
            fail(d->path + ": " + avText(received));
            return 1;
        }
        // The refused packet has already been used up, so a further call carries on with the one
        // after it.
        if (!feedVideo(d)) {
            fail(d->path + ": frame " + std::to_string(video->frameNum) + " is damaged");
            return 1;
        }
    }
}

// Draws the last decoded picture at destX, destY, clipped to the destination. dest must hold
// destHeight rows of destPitch bytes. Returns 0 on success and 1 on failure.
std::int32_t VidCopyToBuffer(HVID video, void* dest, std::int32_t destPitch, std::uint32_t destHeight,
                             std::uint32_t destX, std::uint32_t destY, std::uint32_t flags)
{
    if (!video || !dest || destPitch < 4) {
        fail("bad copy destination");
        return 1;
    }
    if ((flags & vidSurfaceMask) != vidSurface32) {
        fail("unsupported surface type");
        return 1;
    }
    VidDecoder* d = video->decoder;
    if (!d->havePicture) {
        fail(d->path + ": no frame decoded yet");
        return 1;
    }
    // The width is taken from the pitch at four bytes a pixel: a pitch of 2560 allows 640 pixels.
    // A position wholly outside counts as success with nothing drawn.
    const std::uint32_t destWidth = static_cast<std::uint32_t>(destPitch) / 4;
    if (destX >= destWidth || destY >= destHeight)
        return 0;
    const int width = d->picture->width;
    const int height = d->picture->height;
    if (width <= 0 || height <= 0 || width > static_cast<int>(vidMaxDimension) ||
        height > static_cast<int>(vidMaxDimension)) {
        fail(d->path + ": decoded frame of a bad size");
        return 1;
    }
    // Returns the same scaler while size and format stay the same, and otherwise frees it and
    // makes another, so the result must replace the stored pointer.
    d->scaler = lib::sws_getCachedContext(d->scaler, width, height, static_cast<AVPixelFormat>(d->picture->format), width,
                                     height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->scaler) {
        fail(d->path + ": the frame's pixel format cannot be converted");
        return 1;
    }
    // The converter writes in wide strides that may pass the end of a row, so
    // it fills a padded buffer of ours and only whole pixels go on.
    const std::size_t stride = (static_cast<std::size_t>(width) * 4 + stagingAlign - 1) / stagingAlign * stagingAlign;
    const std::size_t needed = stride * static_cast<std::size_t>(height) + stagingAlign;
    // The buffer only grows. Its size is zeroed before the allocation so that a failure does not
    // leave a size without memory behind it.
    if (d->stagingSize < needed) {
        lib::av_freep(&d->staging);
        d->stagingSize = 0;
        d->staging = static_cast<std::uint8_t*>(lib::av_malloc(needed));
        if (!d->staging) {
            fail("out of memory");
            return 1;
        }
        d->stagingSize = needed;
    }
    std::uint8_t* planes[4] = {d->staging, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    lib::sws_scale(d->scaler, d->picture->data, d->picture->linesize, 0, height, planes, strides);
    // At destX 600 in a 640-pixel row, a picture 100 wide is cut to 40 pixels. The check above
    // ensures that these subtractions cannot wrap below zero.
    const std::uint32_t copyWidth = std::min(static_cast<std::uint32_t>(width), destWidth - destX);
    const std::uint32_t copyHeight = std::min(static_cast<std::uint32_t>(height), destHeight - destY);
    auto* target = static_cast<std::uint8_t*>(dest) +
                   static_cast<std::size_t>(destY) * static_cast<std::size_t>(destPitch) +
                   static_cast<std::size_t>(destX) * 4;
    for (std::uint32_t y = 0; y < copyHeight; ++y)
        std::memcpy(target + static_cast<std::size_t>(y) * static_cast<std::size_t>(destPitch), d->staging + y * stride,
                    static_cast<std::size_t>(copyWidth) * 4);
    return 0;
}

// Moves the counters and, past the last frame, the reading position; the decoding itself waits for
// VidDoFrame.
void VidNextFrame(HVID video)
{
    if (!video)
        return;
    VidDecoder* d = video->decoder;
    // The pace runs on through a restart, so a looping video keeps its rhythm across the seam.
    if (d->paceStarted)
        ++d->framesSincePaceStart;
    if (video->frameNum < video->frames) {
        ++video->frameNum;
        return;
    }
    // If the rewind fails, frameNum stays at the last frame and the reason is left for
    // VidGetError.
    if (rewind(d))
        video->frameNum = 1;
}

void VidClose(HVID video)
{
    if (!video)
        return;
    freeDecoder(video->decoder);
    delete video;
}

// Only track 0 exists, and a video without a voice ignores the call.
void VidSetVolume(HVID video, std::uint32_t track, std::int32_t volume)
{
    if (!video || track != 0)
        return;
    VidDecoder* d = video->decoder;
    if (!d->voice)
        return;
    // Volumes outside 0 to vidVolumeFull are clamped, so the gain lies between 0 and 1; half of
    // vidVolumeFull gives 0.5.
    const float gain = static_cast<float>(std::clamp(volume, 0, vidVolumeFull)) / static_cast<float>(vidVolumeFull);
    d->output->volume(d->voice, gain);
}

// The pointer belongs to this thread's error string and may become invalid with the next failure
// or successful VidOpen on the same thread. The text is empty when nothing has failed.
const char* VidGetError()
{
    return lastError.c_str();
}

// Passing null makes videos opened later play without sound; the call reports success either way.
std::int32_t VidSetSoundSystem(const VidSoundOutput* output)
{
    soundOutput = output;
    return 1;
}

// Lets the given function create the output. Returns 0 when there is no function or it yields
// null, and later videos are then silent.
std::int32_t VidSetSoundSystem(VidSoundSystemOpen open, void* parameter)
{
    soundOutput = open ? open(parameter) : nullptr;
    return soundOutput ? 1 : 0;
}
