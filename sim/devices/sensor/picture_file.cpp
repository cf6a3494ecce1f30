/*
 * Opens a file with libavformat, decodes its best video stream until one frame comes out, and has
 * libswscale fit that frame to the requested size. The result is 16-bit RGB values and the full
 * scale that they are measured against. Library objects go into a unique_ptr, so a failure at a
 * later step releases what the earlier ones made. Each step uses what the one before it produced,
 * which relies on `Fail` not returning.
 */
#include "sim/devices/sensor/picture_file.h"

#include <memory>

#include "sim/core/error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace sim {
namespace {

// av_strerror writes a generic text for a code that it does not know, so its result needs no
// check.
std::string Reason(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The library takes the pointer's address so as to null it. Here that nulls only the parameter,
// which is enough, as unique_ptr gives up its own copy.
struct CloseInput {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FreeCodec {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FreeFrame {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeScaler {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

}  // namespace

PictureFile ReadPicture(const std::string& path, uint32_t width, uint32_t height) {
  const auto fail = [&path](const std::string& why) -> void {
    Fail("cannot read the picture {}: {}", path, why);
  };
  // The libraries' own messages would be a second account of the same failure.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* opened = nullptr;
  if (const int error = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); error < 0) {
    fail(Reason(error));
  }
  // A failed open frees its context itself, so there is something to own only from here on.
  const std::unique_ptr<AVFormatContext, CloseInput> input(opened);
  if (const int error = avformat_find_stream_info(input.get(), nullptr); error < 0) {
    fail(Reason(error));
  }
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || codec == nullptr) {
    fail("it holds no picture");
  }
  const std::unique_ptr<AVCodecContext, FreeCodec> decoder(avcodec_alloc_context3(codec));
  if (decoder == nullptr ||
      avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    fail("its pictures cannot be decoded");
  }
  const std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
  const std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
  bool decoded = false;
  bool draining = false;
  // A decoder may want several packets before it gives a frame: EAGAIN from the receive means
  // another pass. Once reading ends, for whatever reason, the null packet makes the decoder hand
  // out the frames it still holds, so a one-picture file is not lost to decoder delay.
  while (!decoded) {
    if (!draining) {
      const int read = av_read_frame(input.get(), packet.get());
      if (read < 0) {
        draining = true;
        avcodec_send_packet(decoder.get(), nullptr);
      } else {
        // Packets of other streams, such as sound, count as sent and are dropped. The unref comes
        // before the error check and readies the packet for the next read.
        const int sent =
            packet->stream_index == stream ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          fail(Reason(sent));
        }
      }
    }
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received == 0) {
      decoded = true;
    } else if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN))) {
      fail("no picture could be decoded from it");
    } else if (received != AVERROR(EAGAIN)) {
      fail(Reason(received));
    }
  }
  if (frame->width <= 0 || frame->height <= 0) {
    fail("its picture has no size");
  }
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  if (description == nullptr) {
    fail("its pixel format is unknown");
  }
  // Widening 8 bits to 16 would scale by 256, not 257: keep such pictures at 8 bits.
  const bool deep = description->comp[0].depth > 8;
  const std::unique_ptr<SwsContext, FreeScaler> scaler(
      sws_getContext(frame->width, frame->height, format, static_cast<int>(width),
                     static_cast<int>(height), deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24,
                     SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (scaler == nullptr) {
    fail("its pixel format cannot be converted");
  }
  // Widening first keeps the product out of 32-bit arithmetic. 640 x 480 gives 921600 values, and
  // for a deep picture twice as many bytes in rows of 3840.
  const size_t values = size_t{width} * height * 3;
  std::vector<uint8_t> bytes(values * (deep ? 2 : 1));
  uint8_t* planes[] = {bytes.data()};
  const int strides[] = {static_cast<int>(width * 3 * (deep ? 2 : 1))};
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
      static_cast<int>(height)) {
    fail("its picture could not be scaled");
  }
  PictureFile picture{std::vector<uint16_t>(values), deep ? 65535u : 255u};
  for (size_t n = 0; n < values; ++n) {
    // RGB48LE puts the low byte first on every host, so the bytes are joined by hand: 0x34, 0x12
    // becomes 0x1234.
    picture.rgb[n] =
        deep ? static_cast<uint16_t>(bytes[2 * n] | bytes[2 * n + 1] << 8) : uint16_t{bytes[n]};
  }
  return picture;
}

}  // namespace sim
