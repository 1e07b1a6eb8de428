// The gateway loads libtlsshim.so with dlopen and binds its entry points by name: all eleven
// must resolve, and nothing else may be exported.
#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

// The exact set of exported names. It is compared for equality with the library's dynamic symbols,
// so a new export must be added here as well.
const std::set<std::string> kEntryPoints = {
    "sslInitSession",
    "sslAcceptSession",
    "sslFreeSession",
    "sslSend",
    "sslRecv",
    "sslDataPending",
    "sslInitLib",
    "sslTermLib",
    "sslServerCertExists",
    "sslSignedCertExists",
    "sslGenerateCertificate",
};

// The library is expected next to the test executable; /proc/self/exe is the Linux link to the
// running binary.
std::string LibraryPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libtlsshim.so";
}

// Names of the symbols the library defines in its dynamic symbol table, read from the file.
std::set<std::string> DefinedDynamicSymbols(const std::string& image) {
    std::set<std::string> names;
    // Only 64-bit ELF is parsed; a short file, wrong magic or 32-bit class records a failure and
    // yields an empty set.
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << "not a 64-bit ELF file";
        return names;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    // A section header that would run past the end of the image comes back zeroed; its type then
    // matches nothing below, so it is skipped.
    auto section = [&](size_t index) {
        Elf64_Shdr entry{};
        const size_t offset = header.e_shoff + index * header.e_shentsize;
        if (offset + sizeof entry <= image.size()) {
            std::memcpy(&entry, image.data() + offset, sizeof entry);
        }
        return entry;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // Only the dynamic symbol table, with the standard entry size, decides what dlsym can
        // find.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)) {
            continue;
        }
        // The sh_link field of the dynamic symbol table gives the index of its string table.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
            const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports (the leading null symbol among them), and local
            // symbols are not visible to dlsym; only global and weak definitions count.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) {
                continue;
            }
            // st_name is an offset into the string table, and the name is read from there up to
            // its terminating NUL.
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(ExportsTest, LibraryResolvesExactlyTheElevenEntryPoints) {
    const std::string path = LibraryPath();
    // RTLD_NOW resolves every reference at load, so an unresolved dependency fails here rather
    // than at first use.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kEntryPoints) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    dlclose(library);

    const std::optional<std::string> image = ReadFile(path);
    ASSERT_TRUE(image.has_value()) << path;
    // dlsym alone cannot show that nothing extra is exported, so the table read from the file must
    // equal the list exactly.
    EXPECT_EQ(DefinedDynamicSymbols(*image), kEntryPoints);
}

}  // namespace
}  // namespace msgrelay::testing
