// RTSP ingest of the standard-camera driver, measured against ffmpeg doing the same work.
//
// CPU: N streams (default 4, 1280x720 H.264 at 4 Mbit/s, 25 fps, with G.711 sound) from the
// simulator's RTSP server into library callbacks, over loopback, RTP interleaved in TCP. The
// library's CPU is taken over a window after every stream delivers (its start-up is outside).
// The peer is `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -`, one process per stream,
// run twice: for 1 s and for 1 + S s; the difference is its steady cost for S seconds, so
// start-up (loading, probing) is taken out on its side too.
//
// Latency, after the CPU window (from the server's stamp, an SEI message with the monotonic
// clock the simulator puts in front of every picture with --clock-timestamps): to the callback
// that hands the access unit on, and to the decoded picture of a player port with buffer 0
// (QVXPlay_SetPlayerBufNumber 0) fed with the first stream.
//
//   build/bench/sdk_rtsp_ingest_bench [--streams 4] [--kbps 4000] [--seconds 20] [--size 1280x720]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/media_types.h"
#include "player/qvx_player.h"
#include "player/video_surface.h"
#include "sdk/qvx_sdk.h"
#include "tests/sdk/devsim_process.h"
#include "tools/devsim/rtp_h264.h"

extern char** environ;

namespace {

uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::atomic<uint64_t> gVideo{0};

struct Latencies {
    std::mutex mutex;
    std::vector<double> delivered, drawn;  // milliseconds
    std::map<uint32_t, uint64_t> sentAt;   // frame timestamp -> server stamp, of the measured stream
};
Latencies gLatency;
std::atomic<int> gPort{0};
std::atomic<QVX_HANDLE> gMeasured{0};

void OnData(QVX_HANDLE stream, int32_t kind, const uint8_t* data, int32_t length, intptr_t) {
    if (kind != QVX_DATA_FRAME || length < 16) return;
    ocv::FrameHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.kind != ocv::kFrameKindVideo) {
        if (stream == gMeasured.load() && gPort.load()) QVXPlay_InputAudioData(gPort, data, length);
        return;
    }
    gVideo.fetch_add(1, std::memory_order_relaxed);
    if (stream != gMeasured.load()) return;
    uint64_t sent = 0;
    if (ocv::devsim::rtp::FindClockStamp(data + 16, size_t(length) - 16, &sent)) {
        uint64_t now = NowUs();
        std::lock_guard<std::mutex> lock(gLatency.mutex);
        gLatency.delivered.push_back(double(now - sent) / 1000.0);
        gLatency.sentAt[h.timestampMs] = sent;
        if (gLatency.sentAt.size() > 500) gLatency.sentAt.erase(gLatency.sentAt.begin());
    }
    if (gPort.load()) QVXPlay_InputVideoData(gPort, data, length);
}

// The player port's pictures, matched to the server's stamp by their frame timestamp.
class StampSurface : public ocv::player::VideoSurface {
public:
    ocv::player::SurfaceFormat CurrentFormat() const override { return {320, 180, ocv::player::PixelFormat::kBgra32}; }
    void PictureReady() override {
        auto p = TakePicture();
        if (!p) return;
        uint64_t now = NowUs();
        std::lock_guard<std::mutex> lock(gLatency.mutex);
        auto it = gLatency.sentAt.find(p->timestampMs);
        if (it != gLatency.sentAt.end()) gLatency.drawn.push_back(double(now - it->second) / 1000.0);
    }
};

// The application's stored URLs, as the client hands them: one channel per stream.
int gStreams = 0;
int32_t StoredUrl(const char*, uint16_t port, int32_t channel, int32_t streamType, char* url, uint32_t size, void*) {
    if (channel < 0 || channel >= gStreams || streamType != 0) return -1;
    std::string text = "rtsp://127.0.0.1:" + std::to_string(port) + "/ch" + std::to_string(channel) + "/main";
    if (text.size() >= size) return -1;
    std::memcpy(url, text.c_str(), text.size() + 1);
    return 0;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Runs one ffmpeg per URL for `seconds` of stream and returns the CPU seconds they used in all
// (their rusage once reaped). -1 when one failed.
double FfmpegCpu(const std::vector<std::string>& urls, int seconds) {
    std::vector<pid_t> pids;
    for (const std::string& url : urls) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
                                         "-i",     url,        "-t",        std::to_string(seconds), "-c", "copy",
                                         "-f",     "null",     "-"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
        pids.push_back(pid);
    }
    double cpu = 0;
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        rusage u{};
        if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
        cpu += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return ok ? cpu : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int streams = 4, kbps = 4000, seconds = 20;
    std::string size = "1280x720";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--streams") streams = std::atoi(argv[i + 1]);
        else if (a == "--kbps") kbps = std::atoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
        else if (a == "--size") size = argv[i + 1];
    }
    if (streams < 1 || streams > 64 || seconds < 2) return 2;
    const char* home = std::getenv("HOME");
    std::string cache = std::string(home ? home : "/tmp") + "/.cache/ocuvant-devsim";
    ocv::test::DevsimProcess sim;
    std::string error;
    std::fprintf(stderr, "starting one device with %d channels (the first run encodes the loops)...\n", streams);
    if (!sim.Start({"--devices", "1", "--channels", std::to_string(streams), "--main", size + "@" + std::to_string(kbps),
                    "--sub", "off", "--loop-frames", "100", "--key-interval", "50", "--rtsp-base-port", "0",
                    "--clock-timestamps", "--quiet", "--cache-dir", cache},
                   &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int rtspPort = sim.device(0).rtspPort;
    auto url = [&](int channel) {
        return "rtsp://admin:admin@127.0.0.1:" + std::to_string(rtspPort) + "/ch" + std::to_string(channel) + "/main";
    };

    // ---- ours ----
    QVX_SDK_Init();
    gStreams = streams;
    QVX_SDK_SetStreamUrlCallBack(&StoredUrl, nullptr);
    QVX_HANDLE login = 0;
    QVX_DEVICE_INFO info{};
    if (QVX_SDK_Login(&login, "127.0.0.1", uint16_t(rtspPort), "admin", "admin", QVX_PROTOCOL_RTSP_URL, 1, &info) !=
        QVX_OK) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    int port = 0;
    auto surface = std::make_shared<StampSurface>();
    if (QVXPlay_InitV2(&port, 0) != 0) return 1;
    ocv::StreamInfo header{};
    QVXPlay_SetPlayerBufNumber(port, 0);
    QVXPlay_OpenStream(port, &header, sizeof header);
    QVXPlay_SetDrawWnd(port, surface.get());
    QVXPlay_Play(port);
    std::vector<QVX_HANDLE> handles;
    for (int s = 0; s < streams; ++s) {
        uint32_t request[QVX_REQUEST_WORDS] = {};
        request[1] = uint32_t(s);
        request[4] = 3;
        QVX_HANDLE h = 0;
        if (QVX_SDK_RealPlay(login, request, &OnData, 0, &h) != QVX_OK) {
            std::fprintf(stderr, "stream %d failed\n", s);
            return 1;
        }
        handles.push_back(h);
        if (s == 0) gMeasured = h;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every stream past its start
    uint64_t v0 = gVideo;
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double ours = ProcessCpuSeconds() - cpu0;
    uint64_t video = gVideo - v0;
    // Then the latency, with the first stream decoded by the player port as well (outside the
    // CPU window: decoding is not ingest).
    {
        std::lock_guard<std::mutex> lock(gLatency.mutex);
        gLatency.delivered.clear();
    }
    gPort = port;
    std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 10)));
    gPort = 0;
    for (auto h : handles) QVX_SDK_StopRealPlay(h);
    QVX_SDK_Logout(login);
    QVXPlay_Stop(port);
    QVXPlay_DeInit(port);
    QVX_SDK_Cleanup();
    std::vector<double> delivered, drawn;
    {
        std::lock_guard<std::mutex> lock(gLatency.mutex);
        delivered = gLatency.delivered;
        drawn = gLatency.drawn;
    }

    // ---- ffmpeg, the same streams, start-up taken out ----
    std::vector<std::string> urls;
    for (int s = 0; s < streams; ++s) urls.push_back(url(s));
    double shortRun = FfmpegCpu(urls, 1);
    double longRun = FfmpegCpu(urls, 1 + seconds);
    double peer = longRun - shortRun;

    double oursPerStream = 100 * ours / wall / streams;
    double peerPerStream = 100 * peer / seconds / streams;
    std::printf("streams                      %d x %s H.264, nominal %d kbit/s, 25 fps, G.711; RTSP over TCP\n", streams,
                size.c_str(), kbps);
    std::printf("measured                     %.1f s, %.1f video frames/s per stream\n", wall,
                double(video) / wall / streams);
    std::printf("library CPU per stream       %.2f%% of one core (%.2f CPU s in %.1f s)\n", oursPerStream, ours, wall);
    if (shortRun < 0 || longRun < 0) {
        std::printf("ffmpeg CPU per stream        (ffmpeg failed or is missing)\n");
    } else {
        std::printf("ffmpeg  CPU per stream       %.2f%% of one core (%.2f CPU s in %d s; start-up %.3f s CPU per "
                    "process, taken out)\n",
                    peerPerStream, peer, seconds, shortRun / streams);
        std::printf("ratio library / ffmpeg       %.2f\n", peerPerStream > 0 ? oursPerStream / peerPerStream : 0.0);
    }
    std::printf("latency server -> callback   median %.1f ms, 95%% %.1f ms (%zu pictures)\n", Percentile(delivered, 0.5),
                Percentile(delivered, 0.95), delivered.size());
    std::printf("latency server -> player     median %.1f ms, 95%% %.1f ms (%zu pictures, buffer 0)\n",
                Percentile(drawn, 0.5), Percentile(drawn, 0.95), drawn.size());
    return 0;
}
