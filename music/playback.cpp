#include "music/playback.h"

#include <fcntl.h>
#include <mikmod.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/leave.h"
#include "display/printed.h"
#ifdef __EMSCRIPTEN__
#include "display/web/audio.h"
#endif
#include "music/songcheck.h"

namespace kob {

uint8_t mp_extspd = 1;
uint8_t mp_panning = 1;
uint8_t mp_volume = 100;
uint8_t mp_loop = 0;

static MikMod_player_t library_tick;
static MODULE* song;
static std::string song_name;
static bool output_open;

// When the audio the silent driver mixed last runs out, on the console's clock.
static int64_t silent_mixed_until;
static int catch_ups;

// When OpenAL was given its last update, on the console's clock.
static int64_t openal_updated;

// OpenAL's queue holds 227 ms in four buffers, and the driver plays through update gaps up to
// about 150 ms (musicbench). Updated every 50 ms, a little under one buffer, it always has a
// buffer to refill and keeps 100 ms in hand for a slow pass of the loops.
constexpr int64_t OPENAL_UPDATE_NS = 50000000;

// The library has no output buffer setting; OpenAL's buffer option is the one that exists,
// set to the 10000 bytes the sound card buffer had. Its help text says 32768 and up, but the
// driver takes any size from 4096: four buffers of 10000 bytes hold 227 ms of 16-bit stereo,
// so it plays through update gaps up to about 150 ms (measured; 500 ms with its own 32768).
static const char DRIVER_OPTIONS[] = "buffersize=10000";

// Runs inside the library's lock (and, with SDL, in its audio thread): only the chained tick,
// which also hands the song's tempo to the output.
static void tickhandler()
{
    if (library_tick)
        library_tick();
}

void music_configure()
{
    md_mixfreq = 44100;
    // The software mixer for music and effects, 16-bit stereo.
    md_mode = DMODE_SOFT_MUSIC | DMODE_SOFT_SNDFX | DMODE_16BITS | DMODE_STEREO;
    md_device = 0;
    // Registering twice would hand back our own callback as the library's tick, which would
    // then call itself forever: the library keeps what it was given the first time.
    static bool registered;
    if (registered)
        return;
    registered = true;
    MikMod_RegisterLoader(&load_s3m);
#ifdef __EMSCRIPTEN__
    // In a browser the page's Web Audio is the sound card.
    MikMod_RegisterDriver(&drv_web);
#else
    // SDL first: it mixes in its own thread, so a stall of our loops cannot starve it, and it
    // costs about half the memory of OpenAL for a little less processor time (musicbench).
    MikMod_RegisterDriver(&drv_sdl);
    MikMod_RegisterDriver(&drv_openal);
#endif
    MikMod_RegisterDriver(&drv_nos);
    library_tick = MikMod_RegisterPlayer(tickhandler);
}

static int driver_count()
{
    int n = 0;
    while (MikMod_DriverByOrdinal(n + 1))
        n++;
    return n;
}

// Device 0 tries the drivers in list order and keeps the first that opens: the library's own
// detection stops at the first that says it is there, and SDL says so without a device.
static bool open_output()
{
    if (md_device != 0)
        return MikMod_Init(DRIVER_OPTIONS) == 0;
    for (int n = 1; n <= driver_count(); n++) {
        md_device = UWORD(n);
        if (MikMod_Init(DRIVER_OPTIONS) == 0)
            return true;
    }
    return false;
}

// The library's mixer makes no progress when a tick is shorter than one sample (frequency
// below 0.4 x the tempo: it then spins forever in its update); 102 Hz covers tempo 255, the
// highest a song can ask for.
constexpr unsigned LOWEST_MIXFREQ = 102;

bool music_startup()
{
    say("initializing sound card...");
    char line[160];
    const char* why = nullptr;
    if (md_mixfreq < LOWEST_MIXFREQ)
        why = "mixing frequency below 102 hz";
    else if (!(output_open = open_output()))
        why = MikMod_strerror(MikMod_errno);
    if (why) {
        std::snprintf(line, sizeof line, "\ndriver error: %s.\n", why);
        say(line);
        return false;
    }
    std::snprintf(line, sizeof line, "\nusing %s for %d bit %s %s sound at %u hz\n",
                  md_driver->Name, md_mode & DMODE_16BITS ? 16 : 8,
                  md_mode & DMODE_INTERP ? "interpolated" : "normal",
                  md_mode & DMODE_STEREO ? "stereo" : "mono", unsigned(md_mixfreq));
    say(line);
    return true;
}

// A named pipe of that name would block the library forever; a directory is no song either.
static bool regular_file(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// The library resets these on every load.
static void apply_player_settings(MODULE* m)
{
    m->wrap = mp_loop != 0;
    m->extspd = mp_extspd != 0;
    m->panflag = mp_panning != 0;
    m->initvolume = UBYTE(mp_volume * 128 / 100);
    m->volume = m->initvolume;
}

// The screen is cleared in the attribute of the moment, as the failure always looked; the
// message waits for the normal screen, where it stays readable.
static void song_failed(const std::string& why)
{
    clearscreen();
    waitretrace();
    std::string message = std::string("mikmod error: ") + why + "\n";
    say_later(message.c_str());
    console_leave(255);
}

static std::string executable_dir()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string dir(path, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1);
}

// A song is the file of that name in the current directory, as it always was (a directory or
// a named pipe there is an error, not a song). Only when nothing of that name is there: the one
// beside the program (a build tree's own), then the data directory relative to the program (an
// install moved to another prefix), then the data directory of the configured prefix. So the
// songs a program was built or installed with come before a copy installed somewhere else.
// "" when there is none.
static std::string find_song(const char* name)
{
    struct stat st;
    if (stat(name, &st) == 0)  // something of that name here is the song, or the error
        return regular_file(name) ? name : "";
    std::string exe = executable_dir();
    for (std::string dir : {exe, exe.empty() ? "" : exe + KOB_DATADIR_FROM_BINDIR + "/",
                            std::string(KOB_DATADIR) + "/"}) {
        if (!dir.empty() && regular_file((dir + name).c_str()))
            return dir + name;
    }
    return "";
}

// The song file, open for reading, when it is a regular file. Opened without blocking: a named
// pipe put there since the lookup would wait for a writer forever.
static FILE* open_song(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (FILE* file = fdopen(fd, "rb"))
            return file;
    }
    if (fd >= 0)
        close(fd);
    return nullptr;
}

// The whole song, once its size has passed the limit: a huge file is never read.
static bool read_song(FILE* file, std::vector<unsigned char>& bytes, std::string& why)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !song_size_plausible(st.st_size, why))
        return false;
    bytes.resize(size_t(st.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    return true;
}

// Hands the loader only a song that passed the checks, through the same open file it was read
// from, so the loader reads what was checked the way it reads any file. nullptr and the reason
// when the song cannot be had.
static MODULE* load_song(const std::string& path, std::string& why)
{
    why = MikMod_strerror(MMERR_OPENING_FILE);
    FILE* file = path.empty() ? nullptr : open_song(path);
    if (!file)
        return nullptr;
    std::vector<unsigned char> bytes;
    MODULE* loaded = nullptr;
    if (read_song(file, bytes, why) && song_plausible(bytes.data(), bytes.size(), why)) {
        std::rewind(file);
        loaded = Player_LoadFP(file, 64, 0);
        if (!loaded)
            why = MikMod_strerror(MikMod_errno);
    }
    std::fclose(file);
    return loaded;
}

void songstart(const char* name)
{
    std::string why;
    song = load_song(find_song(name), why);
    if (!song)
        song_failed(why);
    song_name = name;
    apply_player_settings(song);
    Player_Start(song);
    silent_mixed_until = 0;
}

void songswitch(const char* name)
{
    Player_Stop();
    Player_Free(song);
    song = nullptr;
    song_name.clear();
    songstart(name);
}

void stopoutput() { Player_Stop(); }

void musicshutdown()
{
    Player_Stop();
    Player_Free(song);
    song = nullptr;
    song_name.clear();
    if (output_open)
        MikMod_Exit();
    output_open = false;
}

// Nanoseconds of audio in one chunk of the silent driver (32 KB of mixed output).
static int64_t silent_chunk_ns()
{
    int bytes_per_frame = (md_mode & DMODE_16BITS ? 2 : 1) * (md_mode & DMODE_STEREO ? 2 : 1);
    int64_t frames_per_second = md_mixfreq ? md_mixfreq : 1;
    return int64_t(32768 / bytes_per_frame) * 1000000000 / frames_per_second;
}

void output_update()
{
    if (output_open && md_driver == &drv_nos) {
        int64_t t = now();
        if (t < silent_mixed_until)
            return;
        // After a long stall (a stopped process) the song goes on from now, not in a burst.
        if (silent_mixed_until < t - silent_chunk_ns()) {
            catch_ups += silent_mixed_until > 0;
            silent_mixed_until = t;
        }
        silent_mixed_until += silent_chunk_ns();
    }
    if (output_open && md_driver == &drv_openal)
        openal_updated = now();
    MikMod_Update();
}

int64_t output_due()
{
    if (!output_open || !song || !Player_Active() || md_driver == &drv_sdl)
        return -1;
    if (md_driver == &drv_nos)
        return silent_mixed_until;
    return openal_updated + OPENAL_UPDATE_NS;
}

int silent_catch_ups() { return catch_ups; }

const char* current_song() { return song_name.c_str(); }
bool output_running() { return Player_Active() && !Player_Paused(); }
int song_position() { return song ? song->sngpos : -1; }

}  // namespace kob
