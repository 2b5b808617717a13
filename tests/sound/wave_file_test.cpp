// WAV files as the sample loader meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "sound/sound.h"
#include "sound/sound_test_support.h"
#include "sound/wave_file_reader.h"

using namespace soundtest;

namespace {

class WaveFiles : public SoundFixture {};

// Each case overwrites the same case.wav and loads it under an id of its own, 110 to 117. A load
// gives back the id and puts it in the descriptor; a refusal leaves 0 in both places and no sample
// data.
TEST_F(WaveFiles, OnlyMonoPcmLoadsAndTheDataChunkIsFoundWhereverItStands)
{
    struct Case {
        const char* what;
        WavSpec spec;
        double seconds;
        bool loads;
        std::int32_t dataSize;  // when it loads
    };
    WavSpec mono;
    WavSpec stereo;
    stereo.channels = 2;
    WavSpec floats;
    floats.tag = 3;
    floats.bits = 32;
    WavSpec listFirst;
    listFirst.listBeforeData = true;
    WavSpec eightBit;
    eightBit.bits = 8;
    WavSpec cutShort;
    cutShort.declaredData = 100000;  // the file ends long before
    WavSpec empty;
    empty.declaredData = 0;
    // The default spec comes out at 22050 samples a second: 0.5 s is 11025 samples, so 22050 bytes
    // at 16 bits and 11025 at 8. 0.002 s is 44 whole samples, or 88 bytes. The cut short file
    // declares 100000 bytes but holds 2205 samples, and the size expected is the 4410 bytes
    // present.
    const Case cases[] = {
        {"mono 16-bit", mono, 0.5, true, 22050},
        {"mono 8-bit", eightBit, 0.5, true, 11025},
        {"stereo", stereo, 0.5, false, 0},
        {"float", floats, 0.5, false, 0},
        {"a LIST chunk before the data", listFirst, 0.5, true, 22050},
        {"a data chunk under 300 bytes", mono, 0.002, true, 88},
        {"a data chunk cut short", cutShort, 0.1, true, 4410},
        {"an empty data chunk", empty, 0.0, false, 0},
    };
    std::int32_t id = 110;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.file("case.wav");
        writeFile(path, wavFile(c.spec, 440.0, c.seconds));
        SampleDescriptor& descriptor = sampleDescriptors[id];
        const std::int32_t result = soundLoadSample(nullptr, path.c_str(), id, &descriptor);
        EXPECT_EQ(result, c.loads ? id : 0);
        EXPECT_EQ(descriptor.id, c.loads ? id : 0);
        EXPECT_EQ(soundSampleData(id, nullptr) != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(descriptor.dataSize, c.dataSize);
            // What loads also plays.
            soundPlay(nullptr, id, 5.0f, 1.0f);
            service();
            EXPECT_EQ(soundPlayingCount, 1);
            // Otherwise this sound could still count as playing in the next case, which expects
            // exactly one.
            soundStopAll();
        }
        ++id;
    }
    EXPECT_EQ(soundLoadSample(nullptr, dir_.file("missing.wav").c_str(), id, &sampleDescriptors[id]), 0);
    EXPECT_EQ(sampleDescriptors[id].id, 0);
}

// Each box as "title: message". The format item test also adds to the list, so a test that
// compares it clears it first.
std::vector<std::string> boxes;

// Takes the place of SDL's message box and answers at once with the first button, so the loader
// goes on without a user. The box must have at least one button; 0 is SDL's success.
int recordBox(const SDL_MessageBoxData* data, int* button)
{
    boxes.push_back(std::string(data->title) + ": " + data->message);
    *button = data->buttons[0].buttonid;
    return 0;
}

// The player is told in a message box why a stereo or non-PCM file is
// refused; other refusals only go to the output.
TEST_F(WaveFiles, StereoAndNonPcmRefusalsAreShownInAMessageBox)
{
    WavSpec stereo;
    stereo.channels = 2;
    WavSpec floats;
    floats.tag = 3;
    floats.bits = 32;
    WavSpec empty;
    empty.declaredData = 0;
    boxes.clear();
    dialogSetMessageBox(recordBox);
    // The order matters, since the boxes are compared as a list. The empty file is refused with -1
    // like the others but must add no box, so three loads leave two entries.
    for (const WavSpec& spec : {stereo, floats, empty}) {
        const std::string path = dir_.file("refused.wav");
        writeFile(path, wavFile(spec, 440.0, 0.5));
        EXPECT_EQ(soundLoadWav(nullptr, path.c_str(), 120), -1);
    }
    dialogSetMessageBox(nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{"ok: Wave file must be mono for 3D control",
                                               "ok: Wave file must be PCM for 3D control"}));
}

// A window with the sound's format item, as the loader's caller shows it.
const DialogItem formatItems[] = {
    {DialogItemKind::Text, 1016, "", 7, 7, 180, 9},
    {DialogItemKind::DefaultPushButton, IDOK, "&OK", 140, 30, 50, 14},
};
// The closing 2 is the number of entries in formatItems and has to change with them.
const DialogTemplate formatDialog{"Sound", 200, 60, formatItems, 2};

struct FormatCase {
    const char* what;
    std::vector<std::uint8_t> bytes;  // none: no file at all
    // Tells a missing file from an empty one, as both have no bytes here: false leaves nothing at
    // the path, true writes a file even of zero length.
    bool write;
    std::int32_t size;  // -1 refused, else the file's size
    const char* item;
};
// formatProcedure is a plain function and is passed no state, so the cases, the directory and the
// texts it reads back travel through these globals. The test sets them up before it opens the
// dialog.
std::vector<FormatCase> formatCases;
std::vector<std::string> formatItemTexts;
std::string formatDir;

// Runs all the cases while the dialog starts up and then ends it, so DialogBoxParamA returns IDOK
// without any input.
INT_PTR formatProcedure(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        for (const FormatCase& c : formatCases) {
            // Cleared for each case, or a message left by the one before would pass for this
            // one's.
            SetDlgItemTextA(dialog, 1016, "");
            const std::string path = formatDir + "/format.wav";
            // The cases share one path, so the file of the one before must go when a case writes
            // none.
            std::remove(path.c_str());
            if (c.write)
                writeFile(path, c.bytes);
            // A load gives the size of the whole file with its headers, not that of the data
            // chunk.
            EXPECT_EQ(soundLoadWav(dialog, path.c_str(), 121), c.size) << c.what;
            char text[64];
            GetDlgItemTextA(dialog, 1016, text, sizeof text);
            formatItemTexts.push_back(text);
        }
        EndDialog(dialog, IDOK);
    }
    return FALSE;
}

// A file the loader finds no wave format in is named so in the window's
// format item; a file it refuses for another reason, or loads, leaves it.
TEST_F(WaveFiles, AFileWithoutAWaveFormatIsToldInTheWindowsFormatItem)
{
    WavSpec stereo;
    stereo.channels = 2;
    const std::vector<std::uint8_t> good = wavFile(WavSpec{}, 440.0, 0.2);
    std::vector<std::uint8_t> noFormat = good;
    // The RIFF header takes 12 bytes, so this is the first letter of the first chunk's id: "fmt "
    // becomes "xmt " while the sizes and the rest of the file stay valid.
    noFormat[12] = 'x';  // the "fmt " chunk is gone
    formatCases = {
        {"no file", {}, false, -1, "Invalid wave file format."},
        {"an empty file", {}, true, -1, "Invalid wave file format."},
        {"not a RIFF file", {'t', 'e', 'x', 't', 0, 0, 0, 0, 'm', 'o', 'r', 'e'}, true, -1, "Invalid wave file format."},
        {"no format chunk", noFormat, true, -1, "Invalid wave file format."},
        {"stereo", wavFile(stereo, 440.0, 0.2), true, -1, ""},
        {"mono PCM", good, true, static_cast<std::int32_t>(good.size()), ""},
    };
    formatItemTexts.clear();
    formatDir = dir_.path();
    resourceAddDialog("SOUNDFORMAT", &formatDialog);
    // The stereo case raises a message box, which the recorder answers in place of a user.
    dialogSetMessageBox(recordBox);
    EXPECT_EQ(DialogBoxParamA(nullptr, "SOUNDFORMAT", nullptr, formatProcedure, 0), IDOK);
    dialogSetMessageBox(nullptr);
    ASSERT_EQ(formatItemTexts.size(), formatCases.size());
    for (std::size_t i = 0; i < formatCases.size(); ++i)
        EXPECT_EQ(formatItemTexts[i], formatCases[i].item) << formatCases[i].what;
    // Without such an item (the game's own window) the load is refused all the same.
    EXPECT_EQ(soundLoadWav(nullptr, (formatDir + "/none.wav").c_str(), 121), -1);
}

TEST_F(WaveFiles, TheDescriptorTakesTheLengthFormulas)
{
    WavSpec spec;
    spec.rate = 11025;
    const std::string path = dir_.file("phrase.wav");
    writeFile(path, wavFile(spec, 440.0, 10.0));  // 220500 bytes of data
    SampleDescriptor descriptor{};
    ASSERT_EQ(soundLoadSample(nullptr, path.c_str(), 300, &descriptor), 300);
    EXPECT_EQ(descriptor.samplesPerSecond, 11025);
    EXPECT_EQ(descriptor.dataSize, 220500);
    // L = 2095 (601 or more): L + int(1.25 x ((2095 - 601) / 600 + 2)) = 2095 + 5.
    EXPECT_EQ(descriptor.lengthCount, 2100);
    // 220500 / 11025 is 20, so the factor expected is about 34.932.
    EXPECT_NEAR(descriptor.lengthFactor, 220500 * 1.74661464379469 / 11025, 1e-3);
}

TEST(WaveFileReaders, OneReaderPerSampleIdIsBuiltBeforeTheGameAndEachIsClosed)
{
    EXPECT_GE(WaveFileReader::liveCount(), 378);
    for (const WaveFileReader& reader : waveFileReaders)
        EXPECT_FALSE(reader.isOpen());
}

TEST(WaveFileReaders, WhatTheWriterMakesTheReaderReads)
{
    TempDir dir;
    // 16-bit mono PCM: 8000 samples of 2 bytes make 16000 bytes a second, in blocks of 2 bytes.
    WAVEFORMATEX format{1, 1, 8000, 16000, 2, 16, 0};
    WaveFileReader writer;
    ASSERT_TRUE(SUCCEEDED(writer.open(dir.file("w.wav").c_str(), &format, WAVEFILE_WRITE)));
    const BYTE samples[6] = {1, 2, 3, 4, 5, 6};
    DWORD written = 0;
    ASSERT_TRUE(SUCCEEDED(writer.write(samples, sizeof samples, &written)));
    // The writer has to be done with the file before the reader opens it.
    ASSERT_TRUE(SUCCEEDED(writer.close()));
    WaveFileReader reader;
    ASSERT_TRUE(SUCCEEDED(reader.open(dir.file("w.wav").c_str(), nullptr, WAVEFILE_READ))) << reader.error();
    EXPECT_EQ(reader.format()->nSamplesPerSec, 8000u);
    EXPECT_EQ(reader.dataSize(), 6u);
    BYTE back[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(SUCCEEDED(reader.read(back, sizeof back, &got)));
    EXPECT_EQ(got, 6u) << "never past the data chunk";
    EXPECT_EQ(back[5], 6);
}

}  // namespace
