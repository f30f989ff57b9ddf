#pragma once
// The handles behind the platform C interface (include/skelvane/platform.h):
// an SDUI channel and a WebSocket frame decoder, each wrapped whole.

#include <string>
#include <utility>

#include "include/skelvane/platform.h"
#include "platform/Sdui.h"
#include "platform/WebSocketFrame.h"

struct skelvane_sdui_channel {
    explicit skelvane_sdui_channel(std::string epoch) : channel(std::move(epoch)) {}
    skelvane::SduiChannel channel;
};

struct skelvane_ws_decoder {
    skelvane::ws::FrameDecoder decoder;
};
