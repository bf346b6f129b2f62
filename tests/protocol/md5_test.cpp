#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/md5.h"

namespace vlm {
namespace {

std::string Hex(const Md5Digest& d) {
    static const char* kHex = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* input;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Md5Of(c.input, std::string(c.input).size())), c.hex) << '"' << c.input << '"';
    }
}

TEST(Md5, ManyUpdatesOfRandomSizesEqualOneUpdate) {
    std::mt19937 rng(12345);
    std::vector<uint8_t> data(200000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const Md5Digest whole = Md5Of(data.data(), data.size());

    for (int round = 0; round < 20; ++round) {
        MD5Context ctx;
        MD5Init(ctx);
        size_t pos = 0;
        std::uniform_int_distribution<size_t> piece(0, 300);
        while (pos < data.size()) {
            const size_t n = std::min(piece(rng), data.size() - pos);
            MD5Update(ctx, data.data() + pos, n);
            pos += n;
        }
        Md5Digest parts;
        MD5Final(parts, ctx);
        ASSERT_EQ(parts, whole) << "round " << round;
    }
}

TEST(Md5, FinalWipesTheContext) {
    MD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, "secret", 6);
    Md5Digest d;
    MD5Final(d, ctx);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace vlm
