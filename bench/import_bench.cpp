// The DXF import against dxflib's own reading of the same file, in the same run, and the
// import's memory against the part it makes.
//
//   quenlar-bench-import [--entities N] [--runs R] [--out DIR]
//
// Writes a drawing of N entities (lines, arcs, circles, polylines of lines and arcs, splines,
// a block placed by INSERTs) with dxflib, then times R reads of it by dxflib alone (a reader
// that keeps nothing) and R imports, and reports the medians. Memory: the peak the import adds
// to a fresh process, against the heap the stand-in's part of the same curves holds. Exits 1
// when the import takes more than 1.5 times dxflib's time or more than twice the part's memory.
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>
#include <dxflib/dl_writer_ascii.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "import.h"
#include "standin/control.h"

namespace {

// A grid of small parts: each cell one entity of the next kind in turn.
void write_drawing(const std::string &path, int entities) {
    DL_Dxf dxf;
    std::unique_ptr<DL_WriterA> dw(dxf.out(path.c_str(), DL_VERSION_2000));
    if (!dw) throw std::runtime_error("cannot write " + path);
    dxf.writeHeader(*dw);
    dw->dxfString(9, "$INSUNITS");
    dw->dxfInt(70, 4);
    dw->sectionEnd();
    dw->sectionTables();
    dw->tableLayers(2);
    dxf.writeLayer(*dw, DL_LayerData("0", 0), DL_Attributes("", 7, 100, "CONTINUOUS", 1.0));
    dxf.writeLayer(*dw, DL_LayerData("PARTS", 0), DL_Attributes("", 3, 100, "CONTINUOUS", 1.0));
    dw->tableEnd();
    dxf.writeBlockRecord(*dw);
    dxf.writeBlockRecord(*dw, "PIN");
    dw->tableEnd();
    dw->sectionEnd();
    dw->sectionBlocks();
    dxf.writeBlock(*dw, DL_BlockData("PIN", 0, 0.0, 0.0, 0.0));
    dxf.writeLine(*dw, DL_LineData(-1, 0, 0, 1, 0, 0), DL_Attributes("0", 256, -1, "BYLAYER", 1.0));
    dxf.writeEndBlock(*dw, "PIN");
    dw->sectionEnd();
    dw->sectionEntities();
    const DL_Attributes at("PARTS", 256, -1, "BYLAYER", 1.0);
    for (int i = 0; i < entities; ++i) {
        const double x = 10.0 * (i % 1000), y = 10.0 * (i / 1000);
        switch (i % 6) {
        case 0: dxf.writeLine(*dw, DL_LineData(x, y, 0, x + 7, y + 3, 0), at); break;
        case 1: dxf.writeArc(*dw, DL_ArcData(x, y, 0, 4, 10, 200), at); break;
        case 2: dxf.writeCircle(*dw, DL_CircleData(x, y, 0, 3), at); break;
        case 3:
            dxf.writePolyline(*dw, DL_PolylineData(4, 0, 0, 1), at);
            dxf.writeVertex(*dw, DL_VertexData(x, y, 0, 0));
            dxf.writeVertex(*dw, DL_VertexData(x + 6, y, 0, 0.4));
            dxf.writeVertex(*dw, DL_VertexData(x + 6, y + 6, 0, 0));
            dxf.writeVertex(*dw, DL_VertexData(x, y + 6, 0, -0.3));
            dxf.writePolylineEnd(*dw);
            break;
        case 4: {
            dxf.writeSpline(*dw, DL_SplineData(3, 8, 4, 0, 8), at);
            for (double k : {0, 0, 0, 0, 1, 1, 1, 1}) dxf.writeKnot(*dw, DL_KnotData(k));
            for (int p = 0; p < 4; ++p) dxf.writeControlPoint(*dw, DL_ControlPointData(x + 2 * p, y + (p % 2) * 3, 0, 1));
            break;
        }
        default:
            dxf.writeInsert(*dw, DL_InsertData("PIN", x, y, 0, 2, 2, 1, 30, 1, 1, 0, 0), at);
            break;
        }
    }
    dw->sectionEnd();
    dxf.writeObjects(*dw);
    dxf.writeObjectsEnd(*dw);
    dw->dxfEOF();
    dw->close();
}

double seconds_of(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void dxflib_alone(const std::string &path) {
    DL_CreationAdapter keep_nothing;
    DL_Dxf reader;
    std::ifstream in(path);
    if (!reader.in(in, &keep_nothing)) throw std::runtime_error("dxflib could not read " + path);
}

long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs this program afresh in one of its measuring modes and reads the number it prints: a
// process of its own, so that no heap freed by the timed reads is there to be reused.
long measured(const std::string &self, const std::string &mode, const std::string &path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(self.c_str(), self.c_str(), mode.c_str(), path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    const ssize_t n = pid > 0 ? read(fds[0], text, sizeof text - 1) : -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(text) : -1;
}

// Heap held by the part of the drawing's curves, in kilobytes.
long part_heap_kb(const std::string &path) {
    session::import::Drawing d = session::import::read(path);
    standin::reset();
    const std::size_t before = mallinfo2().uordblks;
    for (const auto &i : d.items) {
        if (i.kind == session::import::Item::Kind::point) standin::add_point(i.point, i.name);
        else standin::add_curve(i.curve, i.name);
    }
    return static_cast<long>((mallinfo2().uordblks - before) / 1024);
}

// The most the import adds to the process at its peak, in kilobytes.
long import_peak_kb(const std::string &path) {
    const long before = max_rss_kb();
    const session::import::Drawing d = session::import::read(path);
    return max_rss_kb() - before + static_cast<long>(d.items.empty());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--peak") == 0 || std::strcmp(argv[1], "--part") == 0)) {
        try {
            std::printf("%ld\n", argv[1][3] == 'e' ? import_peak_kb(argv[2]) : part_heap_kb(argv[2]));
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "quenlar-bench-import: %s\n", e.what());
            return 1;
        }
    }
    int entities = 100000, runs = 5;
    std::string out = "out/bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--entities") entities = std::atoi(argv[i + 1]);
        else if (a == "--runs") runs = std::atoi(argv[i + 1]);
        else if (a == "--out") out = argv[i + 1];
        else return std::cerr << "quenlar-bench-import [--entities N] [--runs R] [--out DIR]\n", 1;
    }
    if (entities < 6 || runs < 1) return std::cerr << "quenlar-bench-import: --entities 6 or more, --runs 1 or more\n", 1;
    try {
        std::filesystem::create_directories(out);
        const std::string path = out + "/import-" + std::to_string(entities) + ".dxf";
        write_drawing(path, entities);
        std::size_t curves = 0;
        std::vector<double> alone, import;
        for (int r = 0; r < runs; ++r) {
            alone.push_back(seconds_of([&] { dxflib_alone(path); }));
            import.push_back(seconds_of([&] { curves = session::import::read(path).items.size(); }));
        }
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const long peak = measured(self, "--peak", path);
        const long part = measured(self, "--part", path);
        const double time_ratio = median(import) / median(alone);
        const double memory_ratio = part > 0 ? static_cast<double>(peak) / static_cast<double>(part) : 0;
        std::printf("| drawing | curves | dxflib alone | import | ratio (at most 1.5) | import peak | part | ratio (at most 2) |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        std::printf("| %d entities, %.1f MB | %zu | %.3f s | %.3f s | %.2f | %.1f MB | %.1f MB | %.2f |\n", entities,
                    static_cast<double>(std::filesystem::file_size(path)) / 1e6, curves, median(alone), median(import),
                    time_ratio, peak / 1024.0, part / 1024.0, memory_ratio);
        const bool ok = time_ratio <= 1.5 && peak >= 0 && part > 0 && memory_ratio <= 2;
        if (!ok) std::printf("quenlar-bench-import: over a bound\n");
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "quenlar-bench-import: " << e.what() << "\n";
        return 1;
    }
}
