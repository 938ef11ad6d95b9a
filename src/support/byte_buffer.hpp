#pragma once
// A growable byte array for large bodies (update archives of a few hundred MB) that
// never copies what it holds when it grows and does not pay for zeroing fresh memory.
//
// On Linux the bytes are written into an anonymous memory file (memfd): the kernel puts
// them into pages it does not have to clear first (fresh anonymous memory is cleared
// page by page on first touch, which on a virtual machine costs more than the download
// itself), the file grows without moving what it holds, and it is mapped read-only, in
// one go, when the bytes are first read. Elsewhere, or when no memory file can be had,
// it is a realloc'd block. Either way the bytes stay in memory, never on a disk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestav {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes. The first read after an append maps them, which throws std::bad_alloc
  // when the address space cannot be had; the pointer is valid until the next append.
  const std::uint8_t* data() const;
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::span<const std::uint8_t> bytes() const { return {data(), size_}; }
  operator std::span<const std::uint8_t>() const { return bytes(); }
  std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }

  // A hint of the final size. Throws std::bad_alloc when the memory cannot be had.
  void reserve(std::size_t capacity);
  // Throws std::bad_alloc when the memory cannot be had; the buffer is then unchanged.
  void append(const void* bytes, std::size_t count);

 private:
  void release() noexcept;
  void unmap() const noexcept;

  std::size_t size_ = 0;
  // The realloc'd block, when there is no memory file.
  std::uint8_t* block_ = nullptr;
  std::size_t capacity_ = 0;
  // The memory file (-1: none yet; -2: none to be had) and its read-only mapping.
  int file_ = -1;
  mutable const std::uint8_t* mapped_ = nullptr;
  mutable std::size_t mappedSize_ = 0;
};

}  // namespace kestav
