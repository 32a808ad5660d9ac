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

private:
    std::vector<std::unique_ptr<LargePiece>> m_pieces;
    std::size_t m_size = 0;
};

//! Text appended in large pieces, none copied as it grows: output made on one thread to be
//! written by another.
class LargeText {
public:
    void append(std::string_view text) {
        while (!text.empty()) {
            if (m_pieces.empty() || m_used == kLargePage) {
                m_pieces.push_back(std::make_unique<LargePiece>());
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
    std::size_t m_used = 0;
};

}  // namespace voxtrail
