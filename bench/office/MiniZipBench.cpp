// Cost of the own ZIP code against bare zlib: writing (`archive`) and strictly reading
// (`readValidated`) a 20 MB office package, and the same deflate, inflate and CRC-32 calls
// made directly on the same bytes. BM_PackageAgainstBareZlib times both in one run and
// reports their ratio.
#include "office/MiniZip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace zorvy::office;

namespace {

// XML-like text of `bytes` bytes drawn from a small vocabulary, as office parts are.
std::string xmlText(std::size_t bytes, unsigned seed) {
    static const char* words[] = {"<w:p>", "<w:r>", "<w:t>", "</w:t></w:r>", "</w:p>", "quarterly", "budget",
                                  "revenue", "the", "and", "of", "<c r=\"B2\" s=\"1\">", "<v>", "</v></c>", "2026",
                                  "forecast", "table", "summary", "<w:rPr><w:b/></w:rPr>", "Zorvy", "report"};
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(bytes + 32);
    while (s.size() < bytes) {
        s += words[rng() % (sizeof words / sizeof *words)];
        s += ' ';
        if (rng() % 7 == 0) s += std::to_string(rng() % 100000);
    }
    s.resize(bytes);
    return s;
}

// About 20 MB: one large document part, sheets, small parts and an incompressible image.
const std::vector<MiniZip::Entry>& package() {
    static const std::vector<MiniZip::Entry> entries = [] {
        std::vector<MiniZip::Entry> e;
        e.push_back({"[Content_Types].xml", xmlText(1500, 1)});
        e.push_back({"_rels/.rels", xmlText(600, 2)});
        e.push_back({"docProps/core.xml", xmlText(700, 3)});
        e.push_back({"word/document.xml", xmlText(12 << 20, 4)});
        for (int i = 1; i <= 4; ++i) e.push_back({"xl/worksheets/sheet" + std::to_string(i) + ".xml", xmlText(1 << 20, 10 + i)});
        std::mt19937 rng(99);
        std::string image(3 << 20, '\0');
        for (char& c : image) c = static_cast<char>(rng() & 0xFF);
        e.push_back({"word/media/image1.png", image});
        return e;
    }();
    return entries;
}

std::size_t packageBytes() {
    std::size_t total = 0;
    for (const auto& entry : package()) total += entry.data.size();
    return total;
}

void archiveAndRead() {
    const std::string bytes = MiniZip::archive(package());
    const Package read = MiniZip::readValidated(bytes);
    if (read.size() != package().size()) std::abort();
    benchmark::DoNotOptimize(read);
}

// The same work straight on zlib: CRC-32, one-shot raw deflate into a bound-sized buffer,
// the shorter of the two kept, then one-shot raw inflate into an exactly sized buffer and
// its CRC-32.
void bareZlib() {
    std::vector<std::string> payloads;
    std::vector<bool> deflated;
    for (const auto& entry : package()) {
        const auto* in = reinterpret_cast<const Bytef*>(entry.data.data());
        benchmark::DoNotOptimize(::crc32(0, in, static_cast<uInt>(entry.data.size())));
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, entry.data.size()), '\0');
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(entry.data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        if (::deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        const bool shorter = out.size() < entry.data.size();
        deflated.push_back(shorter);
        payloads.push_back(shorter ? std::move(out) : entry.data);
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        std::string content;
        if (deflated[i]) {
            content.assign(package()[i].data.size(), '\0');
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = reinterpret_cast<Bytef*>(payloads[i].data());
            z.avail_in = static_cast<uInt>(payloads[i].size());
            z.next_out = reinterpret_cast<Bytef*>(content.data());
            z.avail_out = static_cast<uInt>(content.size());
            if (::inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
            inflateEnd(&z);
        } else {
            content = payloads[i];
        }
        benchmark::DoNotOptimize(::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    }
}

void BM_ArchiveAndReadValidated(benchmark::State& state) {
    package();
    for (auto _ : state) archiveAndRead();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packageBytes()));
}

void BM_BareZlib(benchmark::State& state) {
    package();
    for (auto _ : state) bareZlib();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packageBytes()));
}

void BM_PackageAgainstBareZlib(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, bare{};
    package();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        archiveAndRead();
        const auto t1 = Clock::now();
        bareZlib();
        ours += t1 - t0;
        bare += Clock::now() - t1;
    }
    state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(bare).count();
}

}  // namespace

BENCHMARK(BM_ArchiveAndReadValidated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageAgainstBareZlib)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
