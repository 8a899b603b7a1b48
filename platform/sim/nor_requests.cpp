// The NOR flash driver's request table: lookups and the bytes each request touches.
#include "platform/sim/nor_requests.h"

namespace fw::sim {
namespace {

std::uint32_t Touched(BufferUse use, std::uint32_t size, std::uint32_t sectorSize) {
  switch (use) {
    case BufferUse::Number:
      return size == 4 ? 4 : 0;
    case BufferUse::Sector:
      return sectorSize;
    case BufferUse::None:
      break;
  }
  return 0;
}

}  // namespace

const NorRequest* FindNorRequest(std::uint32_t code) {
  for (const NorRequest& request : NOR_REQUESTS) {
    if (request.code == code) return &request;
  }
  return nullptr;
}

RequestBytes BytesTouched(const NorRequest* request, std::uint32_t inSize, std::uint32_t outSize,
                          std::uint32_t sectorSize) {
  if (request == nullptr) return {};
  return {Touched(request->in, inSize, sectorSize), Touched(request->out, outSize, sectorSize)};
}

RequestBuffers BuffersOf(const RequestBytes& bytes, const void* in, void* out) {
  return {std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(in),
                                        in == nullptr ? 0 : bytes.in),
          std::span<std::uint8_t>(static_cast<std::uint8_t*>(out), out == nullptr ? 0 : bytes.out)};
}

}  // namespace fw::sim
