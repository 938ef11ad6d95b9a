#include "support/byte_buffer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestav {
namespace {

constexpr int kNoFileYet = -1;
constexpr int kNoFileToBeHad = -2;

#if defined(__linux__)
int openMemoryFile() {
  const int file = memfd_create("kestav-buffer", MFD_CLOEXEC);
  return file >= 0 ? file : kNoFileToBeHad;
}

// Writes all of `bytes` at the end of `file`; false (nothing of it kept) when it cannot.
bool writeAll(int file, std::size_t at, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = write(file, bytes + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Cut back to what was there, so that a failed append leaves the buffer as it was.
      (void)!ftruncate(file, static_cast<off_t>(at));
      (void)lseek(file, static_cast<off_t>(at), SEEK_SET);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}
#else
int openMemoryFile() { return kNoFileToBeHad; }
bool writeAll(int, std::size_t, const std::uint8_t*, std::size_t) { return false; }
#endif

}  // namespace

ByteBuffer::~ByteBuffer() { release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      block_(std::exchange(other.block_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      file_(std::exchange(other.file_, kNoFileYet)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    size_ = std::exchange(other.size_, 0);
    block_ = std::exchange(other.block_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    file_ = std::exchange(other.file_, kNoFileYet);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mappedSize_ = std::exchange(other.mappedSize_, 0);
  }
  return *this;
}

void ByteBuffer::release() noexcept {
  unmap();
#if defined(__linux__)
  if (file_ >= 0) close(file_);
#endif
  std::free(block_);
  block_ = nullptr;
  capacity_ = 0;
  file_ = kNoFileYet;
  size_ = 0;
}

void ByteBuffer::unmap() const noexcept {
#if defined(__linux__)
  if (mapped_ != nullptr) munmap(const_cast<std::uint8_t*>(mapped_), mappedSize_);
#endif
  mapped_ = nullptr;
  mappedSize_ = 0;
}

const std::uint8_t* ByteBuffer::data() const {
  if (file_ < 0 || size_ == 0) return block_;
#if defined(__linux__)
  if (mapped_ == nullptr) {
    // All pages at once: one walk instead of a fault per page on the first read.
    void* view = mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, file_, 0);
    if (view == MAP_FAILED) throw std::bad_alloc();
    mapped_ = static_cast<const std::uint8_t*>(view);
    mappedSize_ = size_;
  }
#endif
  return mapped_;
}

void ByteBuffer::reserve(std::size_t capacity) {
  // A memory file grows as it is written; a block is grown now.
  if (file_ >= 0 || capacity <= capacity_) return;
  if (file_ == kNoFileYet && size_ == 0) file_ = openMemoryFile();
  if (file_ >= 0) return;
  auto* grown = static_cast<std::uint8_t*>(std::realloc(block_, capacity));
  if (grown == nullptr) throw std::bad_alloc();
  block_ = grown;
  capacity_ = capacity;
}

void ByteBuffer::append(const void* bytes, std::size_t count) {
  if (count == 0) return;
  if (count > SIZE_MAX - size_) throw std::bad_alloc();
  if (file_ == kNoFileYet && size_ == 0) file_ = openMemoryFile();
  if (file_ >= 0) {
    unmap();
    if (!writeAll(file_, size_, static_cast<const std::uint8_t*>(bytes), count)) throw std::bad_alloc();
    size_ += count;
    return;
  }
  if (count > capacity_ - size_) {
    // Doubling keeps appends amortised constant.
    reserve(std::max(size_ + count, std::min(capacity_ * 2, SIZE_MAX / 2)));
  }
  std::memcpy(block_ + size_, bytes, count);
  size_ += count;
}

}  // namespace kestav
