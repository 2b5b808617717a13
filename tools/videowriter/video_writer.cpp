/*
 * Encodes pictures, and optionally sound, into a WebM file with VP8 video and Vorbis audio,
 * calling FFmpeg through function pointers filled at run time. open() sets up the muxer, the
 * encoders and the reusable frames in a State object, then writes the file header; addFrame() and
 * addSound() work only after that has succeeded. Pictures are converted to YUV and sent to the
 * encoder at once, while sound collects in a buffer until it fills an encoder block. Both go
 * through encode() and drain(), which move finished packets into the file. finish() must come
 * last: it flushes both encoders and writes the trailer. Calls that fail return false and leave
 * the reason in why.
 */
#include "videowriter/video_writer.h"

#include <dlfcn.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// FFmpeg is opened with the first video written rather than linked: of the
// test programs that link this, only the few tests that make a video need it,
// and its libraries, with the eighty others they bring, made every start of
// those programs cost three times what it otherwise does.
#define ZEPT_WRITER_FUNCTIONS(X) \
    X(util, av_channel_layout_copy) \
    X(util, av_channel_layout_default) \
    X(util, av_frame_alloc) \
    X(util, av_frame_free) \
    X(util, av_frame_get_buffer) \
    X(util, av_frame_make_writable) \
    X(util, av_log_get_level) \
    X(util, av_log_set_level) \
    X(util, av_opt_set) \
    X(util, av_strerror) \
    X(format, av_interleaved_write_frame) \
    X(format, av_write_trailer) \
    X(format, avformat_alloc_output_context2) \
    X(format, avformat_free_context) \
    X(format, avformat_new_stream) \
    X(format, avformat_write_header) \
    X(format, avio_closep) \
    X(format, avio_open) \
    X(codec, av_packet_alloc) \
    X(codec, av_packet_free) \
    X(codec, av_packet_rescale_ts) \
    X(codec, avcodec_alloc_context3) \
    X(codec, avcodec_find_encoder_by_name) \
    X(codec, avcodec_free_context) \
    X(codec, avcodec_open2) \
    X(codec, avcodec_parameters_from_context) \
    X(codec, avcodec_receive_packet) \
    X(codec, avcodec_send_frame) \
    X(scale, sws_freeContext) \
    X(scale, sws_getContext) \
    X(scale, sws_scale)

namespace {
namespace lib {
// The type comes from FFmpeg's own declaration, with :: selecting the global function rather than
// the pointer of the same name. decltype does not evaluate its operand, so this creates no link
// dependency. The pointers are null until openLibraries() has succeeded, so nothing may call
// through lib:: before then.
#define ZEPT_WRITER_POINTER(library, name) decltype(&::name) name = nullptr;
ZEPT_WRITER_FUNCTIONS(ZEPT_WRITER_POINTER)
#undef ZEPT_WRITER_POINTER
}  // namespace lib

// Opens the libraries and finds every function, once; "" when all were
// found, else what was missing. They stay open for the process's life.
const std::string& openLibraries()
{
    // A static local is initialised once, even with several threads calling. The result is kept
    // either way, so after a failure later calls return the same message without trying again.
    static const std::string missing = []() -> std::string {
        struct Library {
            const char* file;
            void* handle;
        };
        // The major version comes from the headers used in the build, so the library loaded has
        // the struct layouts this code was compiled against. If the header says 58, the name is
        // libavutil.so.58.
        Library util{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), nullptr};
        Library format{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), nullptr};
        Library codec{"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), nullptr};
        Library scale{"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), nullptr};
        for (Library* library : {&util, &format, &codec, &scale}) {
            // RTLD_NOW makes unresolved symbols fail here, where they can be reported, instead of
            // at a later call. RTLD_LOCAL keeps the symbols from resolving references in libraries
            // loaded afterwards.
            library->handle = dlopen(library->file, RTLD_NOW | RTLD_LOCAL);
            if (!library->handle) {
                const char* why = dlerror();
                return std::string("the video libraries cannot be loaded: ") + (why ? why : library->file);
            }
        }
// The first column of the function list must match one of the four local variable names above,
// since it is pasted in as library.handle. The return leaves the lambda at the first function not
// found.
#define ZEPT_WRITER_FIND(library, name)                                                 \
    lib::name = reinterpret_cast<decltype(lib::name)>(dlsym(library.handle, #name));   \
    if (!lib::name)                                                                     \
        return std::string("the video libraries cannot be loaded: no " #name " in ") + library.file;
        ZEPT_WRITER_FUNCTIONS(ZEPT_WRITER_FIND)
#undef ZEPT_WRITER_FIND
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

}  // namespace

// All that belongs to one video. It is created only after openLibraries() succeeds, so its methods
// and destructor can use the lib:: pointers without checking them.
struct VideoWriter::State {
    VideoWriterOptions options;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    // Both streams belong to format and are freed with it, so the destructor does not release them
    // itself.
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Timestamps of the next picture and the next sound block, counted in pictures and in samples
    // per channel. These match the encoders' time bases: at 30 pictures a second, picture 45 is
    // shown at 1.5 seconds.
    std::int64_t nextPicture = 0;
    std::int64_t nextSample = 0;
    std::vector<std::int16_t> pending;  // sound not yet a whole encoder frame
    // True from a successful open() until finish(); addFrame(), addSound() and finish() refuse to
    // run without it.
    bool headerWritten = false;

    // Also runs on a State that open() left half built: FFmpeg's free functions accept null
    // pointers. The file is closed here only if finish() has not already done so, because
    // avio_closep() sets pb to null.
    ~State()
    {
        lib::sws_freeContext(scaler);
        lib::av_packet_free(&packet);
        lib::av_frame_free(&picture);
        lib::av_frame_free(&soundFrame);
        lib::avcodec_free_context(&video);
        lib::avcodec_free_context(&sound);
        if (format) {
            if (format->pb)
                lib::avio_closep(&format->pb);
            lib::avformat_free_context(format);
        }
    }

    // Every packet the encoder has ready, into the file.
    int drain(AVCodecContext* encoder, AVStream* stream)
    {
        for (;;) {
            int got = lib::avcodec_receive_packet(encoder, packet);
            // Neither code is an error: EAGAIN means the encoder wants more input before it gives
            // another packet, and EOF that it has been flushed completely.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return 0;
            if (got < 0)
                return got;
            // The encoder counts in its own time base, but the muxer may have chosen another for
            // the stream when the header was written. With 1/30 and 1/1000, a timestamp of 45
            // becomes 1500.
            lib::av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so the same one
            // can be used for the next round.
            int written = lib::av_interleaved_write_frame(format, packet);
            if (written < 0)
                return written;
        }
    }

    // A null frame tells the encoder that no more input follows; drain() then collects what it
    // still held back. After that the encoder takes no further frames.
    int encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame)
    {
        int sent = lib::avcodec_send_frame(encoder, frame);
        return sent < 0 ? sent : drain(encoder, stream);
    }

    // Sends `count` sample frames from the front of pending.
    int sendSound(int count)
    {
        // The caller must make sure that pending holds at least count frames and that count fits
        // the block size soundFrame was allocated with.
        const int channels = options.soundChannels;
        soundFrame->nb_samples = count;
        // The encoder may still hold a reference to the previous block's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        int made = lib::av_frame_make_writable(soundFrame);
        if (made < 0)
            return made;
        // Turns interleaved 16-bit samples into one float array per channel. In stereo, frame 1 of
        // channel 1 is read from index 1 * 2 + 1 = 3. Dividing by 32768 maps -32768 to -1.0 and
        // 16384 to 0.5.
        for (int c = 0; c < channels; ++c) {
            auto* out = reinterpret_cast<float*>(soundFrame->data[c]);
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<float>(pending[static_cast<std::size_t>(i * channels + c)]) / 32768.0f;
        }
        soundFrame->pts = nextSample;
        nextSample += count;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count * channels));
        return encode(sound, soundStream, soundFrame);
    }
};

VideoWriter::VideoWriter() : state(nullptr) {}

VideoWriter::~VideoWriter()
{
    // Does not finish the video: without a call to finish(), sound in pending and packets still
    // inside the encoders are not written, nor is the trailer.
    delete state;
}

// May be called again for another video; the earlier State is dropped first. The output path is
// opened last, so bad options or an absent encoder leave an existing file at that path untouched.
bool VideoWriter::open(const std::string& path, const VideoWriterOptions& options)
{
    delete state;
    state = nullptr;
    if (const std::string& missing = openLibraries(); !missing.empty()) {
        why = missing;
        return false;
    }
    state = new State;
    state->options = options;
    State& s = *state;
    // The log level is shared by the whole process, so it is only ever lowered here, and a quieter
    // setting made elsewhere stays.
    if (lib::av_log_get_level() > AV_LOG_ERROR)
        lib::av_log_set_level(AV_LOG_ERROR);
    // Sizes must be even because YUV420P stores colour at half the width and height: 640x360
    // passes, 641x360 does not. A soundRate of 0 means no sound track, and the other sound options
    // are then not checked.
    if (options.width < 16 || options.height < 16 || options.width > 8192 || options.height > 8192 ||
        options.width % 2 || options.height % 2 || options.framesPerSecond < 1 || options.framesPerSecond > 120 ||
        (options.soundRate && (options.soundChannels < 1 || options.soundChannels > 2 || options.soundQuality < -1 ||
                               options.soundQuality > 10))) {
        why = "bad video options";
        return false;
    }
    // The container is named outright, so the path's extension does not matter.
    int result = lib::avformat_alloc_output_context2(&s.format, nullptr, "webm", path.c_str());
    const AVCodec* vp8 = lib::avcodec_find_encoder_by_name("libvpx");
    if (result < 0 || !vp8) {
        why = result < 0 ? avText(result) : "no VP8 encoder";
        return false;
    }
    // The same bytes on every run: no random identifiers or dates in the file.
    s.format->flags |= AVFMT_FLAG_BITEXACT;
    s.videoStream = lib::avformat_new_stream(s.format, nullptr);
    s.video = lib::avcodec_alloc_context3(vp8);
    s.packet = lib::av_packet_alloc();
    s.picture = lib::av_frame_alloc();
    if (!s.videoStream || !s.video || !s.packet || !s.picture) {
        why = "out of memory";
        return false;
    }
    s.video->width = options.width;
    s.video->height = options.height;
    // One tick per picture, which lets addFrame() use a plain counter as the timestamp.
    s.video->time_base = AVRational{1, options.framesPerSecond};
    s.video->framerate = AVRational{options.framesPerSecond, 1};
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->bit_rate = options.bitRate;
    // At most two seconds between key frames, for example 60 pictures at 30 a second.
    s.video->gop_size = options.framesPerSecond * 2;
    s.video->thread_count = 1;
    s.video->flags |= AV_CODEC_FLAG_BITEXACT;
    lib::av_opt_set(s.video->priv_data, "deadline", "good", 0);
    lib::av_opt_set(s.video->priv_data, "cpu-used", "4", 0);
    // Has to be set before avcodec_open2(), which is when the encoder decides whether its headers
    // go into extradata for the container.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = lib::avcodec_open2(s.video, vp8, nullptr);
    if (result >= 0)
        result = lib::avcodec_parameters_from_context(s.videoStream->codecpar, s.video);
    if (result < 0) {
        why = "VP8 encoder: " + avText(result);
        return false;
    }
    // Only a proposal to the muxer; avformat_write_header() may replace it, which is why drain()
    // rescales.
    s.videoStream->time_base = s.video->time_base;
    s.picture->format = AV_PIX_FMT_YUV420P;
    s.picture->width = options.width;
    s.picture->height = options.height;
    if (lib::av_frame_get_buffer(s.picture, 0) < 0) {
        why = "out of memory";
        return false;
    }
    s.scaler = lib::sws_getContext(options.width, options.height, AV_PIX_FMT_BGRA, options.width, options.height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) {
        why = "no picture converter";
        return false;
    }

    if (options.soundRate) {
        const AVCodec* vorbis = lib::avcodec_find_encoder_by_name("libvorbis");
        s.soundStream = vorbis ? lib::avformat_new_stream(s.format, nullptr) : nullptr;
        s.sound = vorbis ? lib::avcodec_alloc_context3(vorbis) : nullptr;
        s.soundFrame = lib::av_frame_alloc();
        if (!s.soundStream || !s.sound || !s.soundFrame) {
            why = vorbis ? "out of memory" : "no Vorbis encoder";
            return false;
        }
        s.sound->flags |= AV_CODEC_FLAG_BITEXACT;
        s.sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
        s.sound->sample_rate = options.soundRate;
        lib::av_channel_layout_default(&s.sound->ch_layout, options.soundChannels);
        s.sound->time_base = AVRational{1, options.soundRate};
        // Quality rather than a bit rate, which the encoder refuses at low sample rates.
        s.sound->flags |= AV_CODEC_FLAG_QSCALE;
        // global_quality is in lambda units, so the quality step is multiplied by FF_QP2LAMBDA,
        // which is 118: quality 5 becomes 590.
        s.sound->global_quality = FF_QP2LAMBDA * options.soundQuality;
        if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
            s.sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        result = lib::avcodec_open2(s.sound, vorbis, nullptr);
        if (result >= 0)
            result = lib::avcodec_parameters_from_context(s.soundStream->codecpar, s.sound);
        if (result < 0) {
            why = "Vorbis encoder: " + avText(result);
            return false;
        }
        s.soundStream->time_base = s.sound->time_base;
        s.soundFrame->format = AV_SAMPLE_FMT_FLTP;
        s.soundFrame->sample_rate = options.soundRate;
        lib::av_channel_layout_copy(&s.soundFrame->ch_layout, &s.sound->ch_layout);
        // frame_size is known only once the encoder is open; 0 means it accepts blocks of any
        // size, and 1024 is used. The format, layout and sample count must all be set before
        // av_frame_get_buffer(), which sizes the buffer from them.
        s.soundFrame->nb_samples = s.sound->frame_size > 0 ? s.sound->frame_size : 1024;
        if (lib::av_frame_get_buffer(s.soundFrame, 0) < 0) {
            why = "out of memory";
            return false;
        }
    }

    // Creates or truncates the file. The header can be written only now, as it needs the
    // parameters of every stream.
    result = lib::avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result >= 0)
        result = lib::avformat_write_header(s.format, nullptr);
    if (result < 0) {
        why = path + ": " + avText(result);
        return false;
    }
    s.headerWritten = true;
    return true;
}

bool VideoWriter::addFrame(const std::vector<std::uint32_t>& pixels)
{
    if (!state || !state->headerWritten) {
        why = "not open";
        return false;
    }
    State& s = *state;
    const int width = s.options.width;
    const int height = s.options.height;
    // sws_scale() reads height rows of width pixels without knowing the vector's length, so a
    // shorter vector would be read past its end.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        why = "a picture of the wrong size";
        return false;
    }
    if (lib::av_frame_make_writable(s.picture) < 0) {
        why = "out of memory";
        return false;
    }
    // 0xAARRGGBB in memory on a little-endian host is bytes B, G, R, A.
    const std::uint8_t* planes[4] = {reinterpret_cast<const std::uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    // Bytes per row, four for each pixel with no padding: 2560 for a width of 640.
    const int strides[4] = {width * 4, 0, 0, 0};
    lib::sws_scale(s.scaler, planes, strides, 0, height, s.picture->data, s.picture->linesize);
    s.picture->pts = s.nextPicture++;
    int result = s.encode(s.video, s.videoStream, s.picture);
    if (result < 0) {
        why = "VP8 encoder: " + avText(result);
        return false;
    }
    return true;
}

bool VideoWriter::addSound(const std::vector<std::int16_t>& samples)
{
    if (!state || !state->headerWritten || !state->sound) {
        why = "no sound track";
        return false;
    }
    State& s = *state;
    // In stereo an odd number of values would split a left and right pair and swap the channels of
    // all that follows. The check above ensures a sound track exists, so soundChannels is 1 or 2
    // here.
    if (samples.size() % static_cast<std::size_t>(s.options.soundChannels)) {
        why = "samples not whole frames";
        return false;
    }
    s.pending.insert(s.pending.end(), samples.begin(), samples.end());
    const int frameSize = s.soundFrame->nb_samples > 0 ? s.soundFrame->nb_samples : 1024;
    const int wanted = s.sound->frame_size > 0 ? s.sound->frame_size : frameSize;
    // Sends whole blocks and keeps the rest for the next call or finish(). With blocks of 1024 in
    // stereo, 5000 pending values give two blocks of 2048 and leave 904.
    while (s.pending.size() >= static_cast<std::size_t>(wanted * s.options.soundChannels)) {
        int result = s.sendSound(wanted);
        if (result < 0) {
            why = "Vorbis encoder: " + avText(result);
            return false;
        }
    }
    return true;
}

bool VideoWriter::finish()
{
    if (!state || !state->headerWritten) {
        why = "not open";
        return false;
    }
    State& s = *state;
    int result = 0;
    if (s.sound) {
        // What addSound() left over is less than a block; it goes out as a short last block, which
        // the encoder accepts only at the end.
        const std::size_t left = s.pending.size() / static_cast<std::size_t>(s.options.soundChannels);
        if (left)
            result = s.sendSound(static_cast<int>(left));
        if (result >= 0)
            result = s.encode(s.sound, s.soundStream, nullptr);
    }
    // Both encoders must be flushed before the trailer, since no packets can follow it. The first
    // failure skips the remaining steps.
    if (result >= 0)
        result = s.encode(s.video, s.videoStream, nullptr);
    if (result >= 0)
        result = lib::av_write_trailer(s.format);
    if (result >= 0)
        result = lib::avio_closep(&s.format->pb);
    // Cleared on failure too, so a second finish() or a later addFrame() reports "not open" until
    // open() is called again.
    s.headerWritten = false;
    if (result < 0) {
        why = avText(result);
        return false;
    }
    return true;
}

// Writes a whole video in one call, stopping at the first step that fails. sound is ignored when
// soundRate is 0, and *why is set only on failure and may be null.
bool writeVideo(const std::string& path, const VideoWriterOptions& options,
                const std::vector<std::vector<std::uint32_t>>& frames, const std::vector<std::int16_t>& sound,
                std::string* why)
{
    VideoWriter writer;
    bool ok = writer.open(path, options);
    for (std::size_t i = 0; ok && i < frames.size(); ++i)
        ok = writer.addFrame(frames[i]);
    if (ok && options.soundRate && !sound.empty())
        ok = writer.addSound(sound);
    if (ok)
        ok = writer.finish();
    if (!ok && why)
        *why = writer.error();
    return ok;
}
