#pragma once
// A Dear ImGui context without any back end, for drawing panel tabs in
// tests: a tall display, a built font atlas, and the text that one frame of
// drawing put out, captured through ImGui's own log (tree nodes opened).
// The log goes to a memory stream rather than ImGui's buffer, since the end
// of any top-level window ends the log and empties that buffer.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace vektest {

class HeadlessImGui {
public:
    HeadlessImGui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(4000.0f, 8000.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // One frame drawing body inside a window of the display's size; answers
    // the text it logged.
    std::string frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("test");
        const std::string text = logged(body);
        ImGui::End();
        ImGui::Render();
        return text;
    }
    // One frame of drawing with no window of its own.
    std::string bareFrame(const std::function<void()>& body) {
        ImGui::NewFrame();
        const std::string text = logged(body);
        ImGui::Render();
        return text;
    }

private:
    static std::string logged(const std::function<void()>& body) {
        char* bytes = nullptr;
        std::size_t size = 0;
        FILE* stream = open_memstream(&bytes, &size);
        ImGui::LogBegin(ImGuiLogType_File, 8);
        GImGui->LogFile = stream;
        body();
        ImGui::LogFinish();  // closes the stream, unless a window's end already did
        std::string text(bytes, size);
        std::free(bytes);
        return text;
    }

    ImGuiContext* context_ = nullptr;
};

}  // namespace vektest
