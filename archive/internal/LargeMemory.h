// Memory for the large tables of an archive scan (every distinct sound, every voice met):
// taken from the system in 2 MiB pieces that the kernel may back with huge pages. Filled
// 4 KiB at a time, the tables of 200,000 voices cost thousands of page faults, which took
// longer than reading the whole archive. Elements never move once placed.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace voxtrail {

inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

//! Zeroed memory in whole 2 MiB pieces (one by default), aligned so that huge pages can
//! back it (a hint: where the kernel gives none, small pages back it as any memory).
class LargePiece {
public:
    explicit LargePiece(std::size_t bytes = kLargePage)
        : m_size((bytes + kLargePage - 1) / kLargePage * kLargePage) {
        // A piece more, then the aligned part kept: mmap only promises 4 KiB.
        void* got = ::mmap(nullptr, m_size + kLargePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (got == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(got);
        const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
        if (aligned > start) ::munmap(got, aligned - start);
        if (const std::uintptr_t tail = start + kLargePage - aligned; tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + m_size), tail);
        m_data = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        ::madvise(m_data, m_size, MADV_HUGEPAGE);
#endif
    }
    ~LargePiece() {
        ::munmap(m_data, m_size);
    }
    LargePiece(const LargePiece&) = delete;
    LargePiece& operator=(const LargePiece&) = delete;

    void* data() const {
        return m_data;
    }
    //! Its bytes: what was asked for, rounded up to whole 2 MiB.
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    void* m_data = nullptr;
};

//! A zeroed array of plain data of a size fixed when made, in large pieces: scratch tables
//! of hundreds of thousands of entries, filled once.
template <typename T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit LargeArray(std::size_t size)
        : m_piece(std::max<std::size_t>(size, 1) * sizeof(T)), m_size(size) {}
    T& operator[](std::size_t i) { return static_cast<T*>(m_piece.data())[i]; }
    const T& operator[](std::size_t i) const { return static_cast<const T*>(m_piece.data())[i]; }
    std::size_t size() const { return m_size; }

private:
    LargePiece m_piece;
    std::size_t m_size;
};

//! An array that only grows, in 2 MiB pieces: nothing is copied when it grows, and its
//! memory is taken as it fills. For plain data (the pieces start zeroed, no constructor
//! runs).
template <typename T>
class PieceArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= 4096 && sizeof(T) <= kLargePage);

public:
    static constexpr std::size_t kPerPiece = kLargePage / sizeof(T);

    void push_back(const T& value) { append() = value; }
    //! A new element at the end, zeroed, to be filled in place.
    T& append() {
        if (m_size == m_pieces.size() * kPerPiece)
            m_pieces.push_back(std::make_unique<LargePiece>());
        return (*this)[m_size++];
    }
    T& operator[](std::size_t i) {
        return static_cast<T*>(m_pieces[i / kPerPiece]->data())[i % kPerPiece];
    }
    const T& operator[](std::size_t i) const {
        return static_cast<const T*>(m_pieces[i / kPerPiece]->data())[i % kPerPiece];
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    //! Gives up its pieces (whole 2 MiB ones, not cleared) for other use; it is empty after.
    std::vector<std::unique_ptr<LargePiece>> releasePieces() {
        m_size = 0;
        return std::move(m_pieces);
    }

private:
    std::vector<std::unique_ptr<LargePiece>> m_pieces;
    std::size_t m_size = 0;
};

//! Many short texts (the paths of an archive's files) kept one after another in large
//! pieces, each whole within one piece; numbered in the order added.
class LargeTexts {
public:
    std::size_t add(std::string_view text) {
        if (m_pieces.empty() || text.size() > m_pieces.back()->size() - m_used) {
            m_pieces.push_back(std::make_unique<LargePiece>(std::max(kLargePage, text.size())));
            m_used = 0;
        }
        char* at = static_cast<char*>(m_pieces.back()->data()) + m_used;
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        m_used += text.size();
        m_spans.push_back({at, text.size()});
        return m_spans.size() - 1;
    }
    std::string_view operator[](std::size_t i) const { return {m_spans[i].data, m_spans[i].size}; }
    std::size_t size() const { return m_spans.size(); }

private:
    struct Span {
        const char* data;
        std::size_t size;
    };
    std::vector<std::unique_ptr<LargePiece>> m_pieces;
    std::size_t m_used = 0;  // bytes of the last piece taken
    PieceArray<Span> m_spans;
};

//! Room to read bytes into, in whole 2 MiB pieces: made larger when asked for more (what it
//! held is not kept), never cleared by hand.
class LargeBuffer {
public:
    //! At least `size` bytes.
    std::uint8_t* room(std::size_t size) {
        if (size > this->size()) {
            m_piece.reset();
            m_piece = std::make_unique<LargePiece>(size);
        }
        return data();
    }
    std::uint8_t* data() const {
        return m_piece != nullptr ? static_cast<std::uint8_t*>(m_piece->data()) : nullptr;
    }
    std::size_t size() const { return m_piece != nullptr ? m_piece->size() : 0; }
    //! Gives the memory back.
    void release() { m_piece.reset(); }

private:
    std::unique_ptr<LargePiece> m_piece;
};

//! Memory carved from large pieces and given back only with the resource itself, but for
//! blocks of a quarter piece and more, which get pieces of their own and give them back:
//! the upstream of a pool resource, so that containers taking and giving back many small
//! blocks (from several threads) neither grow a thread's heap page by page nor leave blocks
//! behind in another thread's heap. Not safe from two threads at once on its own.
class LargePieceResource : public std::pmr::memory_resource {
protected:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (bytes >= kLargePage / 4) {
            // Large blocks get pieces of their own; the current piece goes on being carved.
            m_own.push_back(std::make_unique<LargePiece>(bytes));
            return m_own.back()->data();
        }
        std::size_t at = (m_used + alignment - 1) & ~(alignment - 1);
        if (m_pieces.empty() || at + bytes > kLargePage) {
            m_pieces.push_back(std::make_unique<LargePiece>());
            at = 0;
        }
        m_used = at + bytes;
        return static_cast<char*>(m_pieces.back()->data()) + at;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t) override {
        if (bytes < kLargePage / 4) return;
        const auto own = std::find_if(m_own.begin(), m_own.end(),
                                      [p](const auto& piece) { return piece->data() == p; });
        if (own != m_own.end()) m_own.erase(own);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

private:
    std::vector<std::unique_ptr<LargePiece>> m_pieces;
    std::vector<std::unique_ptr<LargePiece>> m_own;
    std::size_t m_used = 0;
};

//! One pool of blocks in large pieces for the whole program, safe from any thread: blocks
//! given back are kept for the next list of their size. Each thread's pools grow by at most
//! eight blocks at a time (more took megabytes the scan never used). Made once and never
//! destroyed, so that a list may outlive any other static object.
inline std::pmr::memory_resource& sharedLargePool() {
    static auto* const pool = new std::pmr::synchronized_pool_resource(
        std::pmr::pool_options{8, std::size_t{64} << 10}, new LargePieceResource);
    return *pool;
}

//! An allocator drawing on sharedLargePool(), for lists that pass from thread to thread
//! by the thousand (each file's voices in an archive scan). All of them are equal, so such
//! lists move and swap as any other.
template <typename T>
struct LargePoolAllocator {
    using value_type = T;
    LargePoolAllocator() = default;
    template <typename U>
    LargePoolAllocator(const LargePoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(sharedLargePool().allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        sharedLargePool().deallocate(p, n * sizeof(T), alignof(T));
    }
    template <typename U>
    bool operator==(const LargePoolAllocator<U>&) const noexcept {
        return true;
    }
};

//! Text appended in large pieces, none copied as it grows: output made on one thread to be
//! written by another.
class LargeText {
public:
    LargeText() = default;
    //! Filling pieces given (whole 2 MiB ones, what they hold written over) before new
    //! ones: memory another table is done with, whose pages are there already.
    explicit LargeText(std::vector<std::unique_ptr<LargePiece>> spare) : m_spare(std::move(spare)) {}

    void append(std::string_view text) {
        while (!text.empty()) {
            if (m_pieces.empty() || m_used == kLargePage) {
                if (m_spare.empty()) {
                    m_pieces.push_back(std::make_unique<LargePiece>());
                } else {
                    m_pieces.push_back(std::move(m_spare.back()));
                    m_spare.pop_back();
                }
                m_used = 0;
            }
            const std::size_t n = std::min(text.size(), kLargePage - m_used);
            std::memcpy(static_cast<char*>(m_pieces.back()->data()) + m_used, text.data(), n);
            m_used += n;
            text.remove_prefix(n);
        }
    }
    //! onPiece(std::string_view) for each piece, in order.
    template <typename F>
    void forEachPiece(F&& onPiece) const {
        for (std::size_t p = 0; p < m_pieces.size(); ++p)
            onPiece(std::string_view(static_cast<const char*>(m_pieces[p]->data()),
                                     p + 1 == m_pieces.size() ? m_used : kLargePage));
    }

private:
    std::vector<std::unique_ptr<LargePiece>> m_pieces;
    std::vector<std::unique_ptr<LargePiece>> m_spare;
    std::size_t m_used = 0;
};

}  // namespace voxtrail
