// Transform throughput, plaintext bytes per second: in cache and from memory.
#include "kernels.h"
#include "core.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

const char *const program_title = "bench";

namespace {

std::vector<unsigned char> bytes(size_t n)
{
    std::vector<unsigned char> v(n);
    std::mt19937 g(1);
    for (auto &c : v)
        c = static_cast<unsigned char>(g());
    return v;
}

template <typename Kernel>
void encode_with(benchmark::State &s, Kernel k)
{
    size_t n = static_cast<size_t>(s.range(0));
    auto in = bytes(n);
    std::vector<int16_t> out(n);
    for (auto _ : s) {
        k(in.data(), out.data(), n / 4, mat);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * n));
}

template <typename Kernel>
void decode_with(benchmark::State &s, Kernel k)
{
    size_t n = static_cast<size_t>(s.range(0));
    std::vector<int16_t> in(n);
    encode_blocks_generic(bytes(n).data(), in.data(), n / 4, mat);
    std::vector<unsigned char> out(n);
    for (auto _ : s) {
        k(in.data(), out.data(), n / 4, dmat);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * n));
}

void BM_encode(benchmark::State &s) { encode_with(s, encode_blocks); }
void BM_decode(benchmark::State &s) { decode_with(s, decode_blocks); }
#if defined(QARVEL_HAVE_AVX2_KERNEL)
void BM_encode_avx2(benchmark::State &s) { encode_with(s, encode_blocks_avx2); }
void BM_decode_avx2(benchmark::State &s) { decode_with(s, decode_blocks_avx2); }
BENCHMARK(BM_encode_avx2)->Arg(12000)->Arg(CHUNK);
BENCHMARK(BM_decode_avx2)->Arg(12000)->Arg(CHUNK);
#endif
void BM_encode_generic(benchmark::State &s) { encode_with(s, encode_blocks_generic); }
void BM_decode_generic(benchmark::State &s) { decode_with(s, decode_blocks_generic); }

// the reference routine the design describes, one word at a time
void BM_encode_reference(benchmark::State &s)
{
    buf = chunk_buffer<unsigned char>(CHUNK + 4);
    obuf = chunk_buffer<int16_t>(CHUNK + 4);
    long n = s.range(0);
    for (auto _ : s) {
        encode_ref(n);
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(s.iterations() * n);
}

// 12 000 bytes stay in the first-level cache; 384 000 is one chunk (in the
// second level); 64 MiB comes from memory
#define SIZES ->Arg(12000)->Arg(CHUNK)->Arg(64 << 20)
BENCHMARK(BM_encode) SIZES;
BENCHMARK(BM_decode) SIZES;
BENCHMARK(BM_encode_generic) SIZES;
BENCHMARK(BM_decode_generic) SIZES;
BENCHMARK(BM_encode_reference)->Arg(3000)->Arg(CHUNK);

}  // namespace

int main(int argc, char **argv)
{
    printf("kernel in use: %s\n", kernel_name());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
