// Music playback and the music menu with the real sound library on its silent driver, on the
// virtual console, playing the two songs the build writes.
#include <gtest/gtest.h>
#include <mikmod.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "content/content.h"
#include "display/console.h"
#include "display/model/keycodes.h"
#include "display/palette.h"
#include "display/printed.h"
#include "tests/support/vconsole.h"
#include "music/menu.h"
#include "music/playback.h"

namespace kob {
namespace {

constexpr int ESC = 27;
constexpr int64_t SECOND_NS = 1000000000;

// The library keeps its driver list for the life of the process: registering twice would list
// every driver twice, so the settings configure leaves are kept and put back for each test.
struct Defaults {
    UWORD mode, mixfreq, device;
};

const Defaults& configured()
{
    static const Defaults defaults = [] {
        music_configure();
        return Defaults{md_mode, md_mixfreq, md_device};
    }();
    return defaults;
}

int silent_driver_number()
{
    for (int n = 1; MikMod_DriverByOrdinal(n); n++)
        if (MikMod_DriverByOrdinal(n) == &drv_nos)
            return n;
    return -1;
}

// Counts what the silent driver is asked to do, passing every call on to it: samples loaded
// and unloaded (a song freed gives back every sample it loaded), the starts of the output (one
// a song started) and its closes.
struct DriverCalls {
    int loads, unloads, starts, exits;
};
DriverCalls calls;
MDRIVER real_nos;

SWORD counted_load(SAMPLOAD* s, int type)
{
    calls.loads++;
    return real_nos.SampleLoad(s, type);
}
void counted_unload(SWORD handle)
{
    calls.unloads++;
    real_nos.SampleUnload(handle);
}
int counted_start()
{
    calls.starts++;
    return real_nos.PlayStart();
}
void counted_exit()
{
    calls.exits++;
    real_nos.Exit();
}

void count_driver_calls()
{
    real_nos = drv_nos;
    calls = {};
    drv_nos.SampleLoad = counted_load;
    drv_nos.SampleUnload = counted_unload;
    drv_nos.PlayStart = counted_start;
    drv_nos.Exit = counted_exit;
}

void stop_counting() { drv_nos = real_nos; }

class Music : public testing::Test {
protected:
    void SetUp() override
    {
        const Defaults& d = configured();
        md_mode = d.mode;
        md_mixfreq = d.mixfreq;
        md_device = d.device;
        mp_loop = 1;
        ASSERT_EQ(chdir(KOB_BUILD_DIR), 0) << "the songs are read from " KOB_BUILD_DIR;
        vconsole_use();
        set_music_update(output_update);
        printed_reset();
        count_driver_calls();
    }

    void TearDown() override
    {
        musicshutdown();
        EXPECT_EQ(calls.unloads, calls.loads) << "a song was not freed";
        stop_counting();
        set_music_update(nullptr);
    }

    // The silent driver, named by its number so no test depends on this machine's sound.
    void open_silent()
    {
        md_device = UWORD(silent_driver_number());
        ASSERT_TRUE(music_startup()) << printed();
    }

    // A polling loop at one pass a frame, as the menus run, for this much virtual time.
    static void play_for(double seconds)
    {
        int64_t until = now() + int64_t(seconds * SECOND_NS);
        while (now() < until) {
            output_update();
            waitretrace();
        }
    }
};

// Rows played since the song started: the full patterns of the orders behind, then the row.
int rows_played()
{
    MODULE* m = Player_GetModule();
    int rows = m->patpos;
    for (int order = 0; order < m->sngpos; order++)
        rows += m->pattrows[m->positions[order]];
    return rows;
}

bool at_start()
{
    return Player_GetModule() && Player_GetModule()->sngpos == 0 && rows_played() < 4;
}

TEST_F(Music, DriversAreListedSdlOpenAlSilentInThatOrder)
{
    configured();
    char* list = MikMod_InfoDriver();
    ASSERT_NE(list, nullptr);
    std::string text = list;
    MikMod_free(list);
    const char* want[] = {" 1 SDL ", " 2 OpenAL ", " 3 Nosound "};
    size_t at = 0;
    for (const char* line : want) {
        EXPECT_EQ(text.compare(at, std::strlen(line), line), 0) << "in the list:\n" << text;
        at = text.find('\n', at);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    EXPECT_EQ(at, text.size()) << "more drivers than three:\n" << text;
    EXPECT_STREQ(MikMod_DriverByOrdinal(1)->Name, "SDL");
    EXPECT_STREQ(MikMod_DriverByOrdinal(2)->Name, "OpenAL");
    EXPECT_EQ(MikMod_DriverByOrdinal(3), &drv_nos);
}

// A machine without sound, whatever this one has: OpenAL looks for a sound server that is not
// there, SDL takes its ALSA backend, which says it is there, then finds no such device.
class NoSound {
public:
    NoSound()
    {
        set("ALSOFT_DRIVERS", "pulse");
        set("PULSE_SERVER", "unix:/nonexistent/kob003-test/native");
        set("SDL_AUDIODRIVER", "alsa");
        set("AUDIODEV", "kob003_test_no_such_device");
    }
    ~NoSound()
    {
        for (auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value, 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(Music, DeviceZeroWithoutSoundFallsBackToTheSilentDriver)
{
    NoSound no_sound;
    md_device = 0;
    ASSERT_TRUE(music_startup()) << printed();
    EXPECT_EQ(md_driver, &drv_nos);
    EXPECT_STREQ(printed(),
                 "initializing sound card...\nusing No Sound for 16 bit normal stereo sound at "
                 "44100 hz\n");
}

TEST_F(Music, ANumberBeyondTheListIsADriverError)
{
    md_device = 9;
    EXPECT_FALSE(music_startup());
    EXPECT_STREQ(printed(),
                 "initializing sound card...\ndriver error: Device number out of range.\n");
}

TEST_F(Music, ReportLineNamesTheModeAndFrequency)
{
    struct Case {
        UWORD clear, set, mixfreq;
        const char* words;
    };
    const Case cases[] = {
        {0, 0, 44100, "16 bit normal stereo sound at 44100 hz"},
        {DMODE_16BITS, 0, 44100, "8 bit normal stereo sound at 44100 hz"},
        {0, DMODE_INTERP, 44100, "16 bit interpolated stereo sound at 44100 hz"},
        {DMODE_STEREO, 0, 44100, "16 bit normal mono sound at 44100 hz"},
        {DMODE_16BITS | DMODE_STEREO, DMODE_INTERP, 22050,
         "8 bit interpolated mono sound at 22050 hz"},
        {0, 0, 4464, "16 bit normal stereo sound at 4464 hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        md_mode = UWORD((configured().mode & ~c.clear) | c.set);
        md_mixfreq = c.mixfreq;
        printed_reset();
        open_silent();
        EXPECT_EQ(std::string(printed()),
                  std::string("initializing sound card...\nusing No Sound for ") + c.words + "\n");
        musicshutdown();
    }
}

// The silent driver mixes 32 KB a time; the song may run ahead of the clock by that much.
TEST_F(Music, ASilentSongPlaysAtItsRealSpeed)
{
    struct Case {
        const char* song;
        UWORD clear;
        UWORD mixfreq;
        double seconds;
    };
    const Case cases[] = {
        {SONG_1, 0, 44100, 12},
        {SONG_2, 0, 44100, 20},
        {SONG_1, DMODE_16BITS | DMODE_STEREO, 22050, 12},  // one byte a frame, half the rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " at " + std::to_string(c.mixfreq));
        md_mode = UWORD(configured().mode & ~c.clear);
        md_mixfreq = c.mixfreq;
        open_silent();
        songstart(c.song);
        play_for(c.seconds);
        MODULE* m = Player_GetModule();
        ASSERT_NE(m, nullptr);
        double rows_per_second = m->inittempo / (2.5 * m->initspeed);
        int bytes_per_frame = (md_mode & DMODE_16BITS ? 2 : 1) * (md_mode & DMODE_STEREO ? 2 : 1);
        double chunk_seconds = 32768.0 / bytes_per_frame / md_mixfreq;
        double want = c.seconds * rows_per_second;
        EXPECT_GE(rows_played(), want - 1);
        EXPECT_LE(rows_played(), want + chunk_seconds * rows_per_second + 1);
        musicshutdown();
    }
}

// A stopped process or a slow song load must not make the song catch up in a burst.
TEST_F(Music, AfterAStallTheSongGoesOnFromNow)
{
    open_silent();
    songstart(SONG_1);
    play_for(1);
    int before = rows_played();
    for (int frame = 0; frame < 70 * 10; frame++)
        waitretrace();
    for (int pass = 0; pass < 100; pass++)
        output_update();
    EXPECT_LE(rows_played() - before, 4);
}

TEST_F(Music, SongStartTakesTheChannelCountAndThePlayerSettings)
{
    open_silent();
    mp_volume = 50;
    songstart(SONG_2);
    MODULE* m = Player_GetModule();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(current_song(), SONG_2);
    EXPECT_TRUE(output_running());
    EXPECT_EQ(m->numvoices, m->numchn);
    EXPECT_TRUE(m->wrap);
    EXPECT_TRUE(m->extspd);
    EXPECT_TRUE(m->panflag);
    EXPECT_EQ(m->volume, 64);
    mp_volume = 100;
}

TEST_F(Music, SwitchReloadsAndStartsFromTheBeginning)
{
    open_silent();
    songstart(SONG_1);
    play_for(12);
    ASSERT_GE(song_position(), 1);
    for (const char* next : {SONG_2, SONG_2, SONG_1}) {
        SCOPED_TRACE(next);
        songswitch(next);
        EXPECT_STREQ(current_song(), next);
        EXPECT_STREQ(Player_GetModule()->songname, next == SONG_1 ? "fuxored" : "kob-tech");
        EXPECT_TRUE(at_start());
        EXPECT_TRUE(output_running());
        play_for(8);
    }
}

TEST_F(Music, StopKeepsTheSongAndShutdownStillFreesAndCloses)
{
    open_silent();
    songstart(SONG_1);
    play_for(8);
    int position = song_position();
    stopoutput();
    EXPECT_FALSE(output_running());
    stopoutput();  // a second stop does nothing
    EXPECT_FALSE(output_running());
    play_for(8);
    EXPECT_EQ(song_position(), position) << "a stopped song went on";
    EXPECT_STREQ(current_song(), SONG_1);

    musicshutdown();
    EXPECT_STREQ(current_song(), "");
    EXPECT_EQ(song_position(), -1);
    EXPECT_GT(calls.loads, 0);
    EXPECT_EQ(calls.unloads, calls.loads) << "the song was not freed";
    EXPECT_EQ(calls.exits, 1) << "the output was not closed";
    musicshutdown();  // again, as the way out may
    output_update();  // and an update after it does nothing
    EXPECT_EQ(calls.exits, 1);
}

// ---------------------------------------------------------------- the music menu

// The first look for a key in the menu keeps the screen; every later look compares with it.
std::vector<uint8_t> menu_cells;
int screen_changes;

void watch_screen()
{
    const uint8_t* cells = console_screen().cells;
    if (menu_cells.empty())
        menu_cells.assign(cells, cells + SCREEN_BYTES);
    else if (std::memcmp(menu_cells.data(), cells, SCREEN_BYTES) != 0)
        screen_changes++;
}

class MusicMenu : public Music {
protected:
    void SetUp() override
    {
        Music::SetUp();
        init();
        vconsole_on_poll(watch_screen);
        start_song_one();
    }

    // The default song well into its second order, the output open as at start-up.
    void start_song_one()
    {
        musicshutdown();
        calls = {};
        open_silent();
        songstart(SONG_1);
        play_for(12);
        ASSERT_GE(song_position(), 1);
        menu_cells.clear();
        screen_changes = 0;
    }

    void run_menu(const std::vector<int>& keys)
    {
        for (int k : keys)
            vconsole_keys({k});
        musicmenu();
        EXPECT_EQ(vconsole_keys_left(), 0) << "the menu left before the script ended";
    }
};

TEST_F(MusicMenu, KeyScriptsChooseTheSong)
{
    enum class After { restarted, went_on, stopped };
    struct Script {
        const char* name;
        std::vector<int> keys;
        const char* song;
        After after;
        int starts;  // songs started in the menu
    };
    const Script scripts[] = {
        {"1 while song 1 plays restarts it", {'1', ESC}, SONG_1, After::restarted, 1},
        {"2 starts song 2", {'2', ESC}, SONG_2, After::restarted, 1},
        {"2 then 1 goes back to song 1", {'2', '1', ESC}, SONG_1, After::restarted, 2},
        {"3 stops", {'3', ESC}, SONG_1, After::stopped, 0},
        {"3 twice does nothing more", {'3', '3', ESC}, SONG_1, After::stopped, 0},
        {"3 then 1 starts song 1", {'3', '1', ESC}, SONG_1, After::restarted, 1},
        {"3 then 2 starts song 2", {'3', '2', ESC}, SONG_2, After::restarted, 1},
        {"arrows and other keys are ignored",
         {0, 72, 0, 80, 0, 73, 0, 81, 13, 'x', '4', '0', ' ', ESC},
         SONG_1,
         After::went_on,
         0},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        start_song_one();
        int position = song_position();
        int starts = calls.starts;
        run_menu(s.keys);
        EXPECT_EQ(calls.starts - starts, s.starts);
        EXPECT_STREQ(current_song(), s.song);
        EXPECT_EQ(output_running(), s.after != After::stopped);
        if (s.after == After::restarted)
            EXPECT_TRUE(at_start())
                << "order " << song_position() << ", " << rows_played() << " rows";
        else
            EXPECT_GE(song_position(), position);
        EXPECT_EQ(screen_changes, 0);
    }
}

// A click on the first cell of text in the MUSIC picture, found where the picture draws it.
int click_on(const char* text)
{
    size_t len = std::strlen(text);
    for (int row = 1; row <= SCREEN_ROWS; row++)
        for (int col = 1; col + int(len) - 1 <= SCREEN_COLS; col++) {
            size_t i = 0;
            while (i < len && MUSIC[(row - 1) * 160 + (col - 1 + int(i)) * 2] == uint8_t(text[i]))
                i++;
            if (i == len)
                return click_code(col, row);
        }
    ADD_FAILURE() << "\"" << text << "\" is not on the MUSIC screen";
    return 0;
}

// A click on a choice's key label, or on the words beside it, does what its key does.
TEST_F(MusicMenu, ClicksOnTheChoicesAreTheirKeys)
{
    enum class After { restarted, went_on, stopped };
    struct Script {
        const char* name;
        std::vector<int> keys;
        const char* song;
        After after;
    };
    const Script scripts[] = {
        {"[2] starts song 2", {click_on("[2]"), ESC}, SONG_2, After::restarted},
        {"so does its name", {click_on("kob-tech"), ESC}, SONG_2, After::restarted},
        {"[1] restarts song 1", {click_on("[1]"), ESC}, SONG_1, After::restarted},
        {"[3] stops", {click_on("[3]"), ESC}, SONG_1, After::stopped},
        {"[esc] leaves", {click_on("[esc]")}, SONG_1, After::went_on},
        {"clicks elsewhere do nothing",
         {click_on("the opening theme"), click_on("press"), click_on("side a"), click_code(1, 1),
          click_code(80, 25), ESC},
         SONG_1,
         After::went_on},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        start_song_one();
        int position = song_position();
        run_menu(s.keys);
        EXPECT_STREQ(current_song(), s.song);
        EXPECT_EQ(output_running(), s.after != After::stopped);
        if (s.after == After::restarted)
            EXPECT_TRUE(at_start());
        else
            EXPECT_GE(song_position(), position);
        EXPECT_EQ(screen_changes, 0);
    }
}

TEST_F(MusicMenu, ShowsTheMusicScreenInWhiteOnBlackAndNeverChangesIt)
{
    run_menu({'1', '2', '3', '1', 0, 72, '2', '3', '3', ESC});
    ASSERT_FALSE(menu_cells.empty());
    EXPECT_EQ(std::memcmp(menu_cells.data(), MUSIC, SCREEN_BYTES), 0);
    EXPECT_EQ(screen_changes, 0);
    EXPECT_EQ(console_screen().attr, 0x0F) << "a song error clears the screen in this attribute";
}

TEST_F(MusicMenu, EscapeAfterThreeLeavesTheMusicOffAndQuitStillFreesAndCloses)
{
    run_menu({'3', ESC});
    int position = song_position();
    play_for(10);  // the rest of the run: the main menu's loop and fades go on updating
    EXPECT_FALSE(output_running());
    EXPECT_EQ(song_position(), position);
    musicshutdown();
    EXPECT_STREQ(current_song(), "");
    EXPECT_EQ(calls.unloads, calls.loads) << "the song was not freed";
    EXPECT_EQ(calls.exits, 1) << "the output was not closed";
}

}  // namespace
}  // namespace kob
