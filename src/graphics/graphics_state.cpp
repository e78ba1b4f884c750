#include "graphics/graphics_state.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "diagnostics/logger.hpp"
#include "graphics/gui/gui_input.hpp"
#include "platform/file_context.hpp"

namespace corvanite {

namespace {

diagnostics::Logger& state_log() { return diagnostics::logger("corvanite::graphics::state"); }

constexpr gpu::Color kVisualizationClear{0.02, 0.02, 0.05, 1.0};
constexpr gpu::Color kBlack{0.0, 0.0, 0.0, 1.0};

template <typename T, typename Name>
std::string debug_list(const std::vector<T>& values, Name name) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += name(values[i]);
    }
    return out + "]";
}

std::string usages_text(std::uint32_t usages) {
    std::string flags;
    auto add = [&](std::uint32_t bit, const char* name) {
        if ((usages & bit) != 0) {
            flags += flags.empty() ? "" : " | ";
            flags += name;
        }
    };
    add(gpu::TextureUsage::CopySrc, "COPY_SRC");
    add(gpu::TextureUsage::CopyDst, "COPY_DST");
    add(gpu::TextureUsage::TextureBinding, "TEXTURE_BINDING");
    add(gpu::TextureUsage::RenderAttachment, "RENDER_ATTACHMENT");
    return "TextureUsages(" + flags + ")";
}

double to_ms(MonotonicClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// One frame's capture: render target, its blit bind group and the readback buffer.
struct CaptureJob {
    std::filesystem::path path;
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::BindGroup blit_bind_group;
    gpu::Buffer readback;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t padded_row_bytes = 0;
    bool swap_red_blue = false;
};

Result<std::unique_ptr<GraphicsState>> GraphicsState::create(SDL_Window* window, const SceneRequirements& requirements,
                                                             const GraphicsOptions& options) {
    std::unique_ptr<GraphicsState> state(new GraphicsState());
    if (auto ok = state->init(window, requirements, options); !ok) {
        return fail(std::move(ok.error()));
    }
    return state;
}

Result<void> GraphicsState::init(SDL_Window* window, const SceneRequirements& requirements,
                                 const GraphicsOptions& options) {
    auto& log = state_log();
    window_ = window;
    // 1. The client size in physical pixels; zero becomes 1.
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    const std::uint32_t width = std::max(w, 1);
    const std::uint32_t height = std::max(h, 1);
    // 2-3. Instance and surface (the surface makes the GL context).
    auto surface = instance_.create_surface(window);
    if (!surface) {
        return fail(std::move(surface.error()));
    }
    surface_ = std::move(*surface);
    // 4-7. The adapter.
    auto adapter = instance_.request_adapter(surface_);
    if (!adapter) {
        return fail(std::move(adapter.error()));
    }
    const gpu::AdapterInfo& info = adapter->info();
    adapter_name_ = info.name;
    log.info("Using adapter: {} ({}, {}); driver={} {}", info.name, info.device_type, info.backend, info.driver,
             info.driver_info);
    log.info("Adapter features: {}", adapter->features_text());
    const gpu::DeviceLimits& limits = adapter->limits();
    log.info("Adapter limits: max_texture_2d={}, max_buffer={} bytes, max_storage_binding={} bytes, max_bind_groups={}, "
             "max_color_attachments={}",
             limits.max_texture_dimension_2d, limits.max_buffer_size, limits.max_storage_buffer_binding_size,
             limits.max_bind_groups, limits.max_color_attachments);
    // 8. The device.
    auto device = adapter->request_device("corvanite device");
    if (!device) {
        return fail(std::move(device.error()));
    }
    device_ = std::move(device->first);
    queue_ = std::move(device->second);
    // 9-13. Surface configuration.
    const gpu::SurfaceCapabilities caps = options.capabilities ? *options.capabilities : surface_.capabilities();
    log.info("Surface capabilities: usages={}, formats={}, present_modes={}, alpha_modes={}", usages_text(caps.usages),
             debug_list(caps.formats, gpu::format_name), debug_list(caps.present_modes, gpu::present_mode_name),
             debug_list(caps.alpha_modes, gpu::alpha_mode_name));
    if (std::find(caps.present_modes.begin(), caps.present_modes.end(), gpu::PresentMode::Fifo) ==
        caps.present_modes.end()) {
        return fail("selected surface does not support required deterministic FIFO presentation");
    }
    if (caps.formats.empty()) {
        return fail("selected surface offers no texture format");
    }
    if (caps.alpha_modes.empty()) {
        return fail("selected surface offers no alpha mode");
    }
    const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), gpu::is_srgb);
    const gpu::TextureFormat format = srgb != caps.formats.end() ? *srgb : caps.formats.front();
    const bool opaque = std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), gpu::CompositeAlphaMode::Opaque) !=
                        caps.alpha_modes.end();
    surface_config_.usage = gpu::TextureUsage::RenderAttachment;
    surface_config_.format = format;
    surface_config_.width = width;
    surface_config_.height = height;
    surface_config_.present_mode = gpu::PresentMode::Fifo;
    surface_config_.desired_maximum_frame_latency = 1;
    surface_config_.alpha_mode = opaque ? gpu::CompositeAlphaMode::Opaque : caps.alpha_modes.front();
    surface_config_.view_formats.clear();
    log.info("Surface configured: {}x{} {} {}, present_mode={}, max_frame_latency={}", width, height,
             gpu::format_name(format), gpu::alpha_mode_name(surface_config_.alpha_mode),
             gpu::present_mode_name(surface_config_.present_mode), surface_config_.desired_maximum_frame_latency);
    configure_surface();
    // 14. Global uniforms.
    globals_buffer_ = device_.create_buffer(
        {"global uniforms buffer", sizeof(GlobalUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    globals_layout_ = device_.create_bind_group_layout(
        "globals bind group layout", {{0, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
    globals_bind_group_ = std::make_unique<gpu::BindGroup>(
        device_.create_bind_group("globals bind group", globals_layout_, {{0, gpu::BufferBinding{&globals_buffer_}}}));
    // 15. Feature rings.
    feature_history_layout_ = device_.create_bind_group_layout(
        "feature history bind group layout", {{0, gpu::ShaderStage::All, gpu::BindingType::ReadOnlyStorageBuffer},
                                              {1, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
    feature_streams_ = create_feature_ring_buffers(requirements.requests, device_, feature_history_layout_);
    // 16. GUI.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    fonts_ = font_atlas_.load(*io.Fonts);
    if (!ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext())) {
        ImGui::DestroyContext();
        return fail("the GUI could not attach to the window");
    }
    if (!ImGui_ImplOpenGL3_Init("#version 430 core")) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return fail("the GUI renderer could not start on OpenGL");
    }
    gui_ready_ = true;
    // 17-18. Phosphor and scene scale.
    auto post = create_post_process(device_, format);
    if (!post) {
        return fail(std::move(post.error()));
    }
    post_process_ = std::move(*post);
    // 19. Frame capture.
    auto capture = create_capture_setup(device_, format);
    if (capture) {
        capture_setup_ = std::move(*capture);
    } else {
        log.warn("Frame capture is unavailable: {:#}", capture.error());
    }
    // 20-21. Pacing diagnostics; everything else starts absent.
    pacing_.enabled = std::getenv("CORVANITE_FRAME_PACING_DIAGNOSTICS") != nullptr;
    pacing_.window_start = MonotonicClock::now();
    return {};
}

GraphicsState::~GraphicsState() {
    if (gui_ready_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
}

void GraphicsState::configure_surface() { surface_.configure(device_, surface_config_); }

void GraphicsState::resize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return;
    }
    surface_config_.width = width;
    surface_config_.height = height;
    configure_surface();
    if (phosphor_targets_) {
        phosphor_targets_->history_valid = false;
    }
    scaled_target_.reset();
}

SceneGpuSetup GraphicsState::scene_gpu_setup() const {
    return SceneGpuSetup{device_,
                         queue_,
                         globals_layout_,
                         feature_history_layout_,
                         feature_history_layout_,
                         feature_history_layout_,
                         surface_config_.format};
}

void GraphicsState::write_globals(const GlobalUniforms& globals) {
    last_globals_ = globals;
    queue_.write_value(globals_buffer_, 0, globals);
}

bool GraphicsState::handle_gui_event(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    return gui_consumes(event, ImGui::GetIO());
}

void GraphicsState::set_status(std::string text, bool is_error) {
    font_atlas_.note(text);
    status_ = StatusMessage{std::move(text), MonotonicClock::now() + kStatusMessageDuration, is_error};
}

void GraphicsState::request_frame_capture(std::string_view scene_id) {
    if (!capture_setup_) {
        set_status("Frame capture is unavailable for this GPU surface format", true);
        return;
    }
    if (pending_capture_) {
        return;
    }
    auto path = capture_directory(scene_id, surface_config_.width, surface_config_.height);
    if (path) {
        pending_capture_ = std::move(*path);
        return;
    }
    state_log().error("Could not queue frame capture: {:#}", path.error());
    set_status(fmt::format("Frame capture failed: {:#}", path.error()), true);
}

std::optional<FramePacing::Report> FramePacing::record(MonotonicClock::duration acquire_time,
                                                      MonotonicClock::time_point now) {
    samples = samples == UINT64_MAX ? samples : samples + 1;
    total_acquire = total_acquire > MonotonicClock::duration::max() - acquire_time ? MonotonicClock::duration::max()
                                                                                   : total_acquire + acquire_time;
    max_acquire = std::max(max_acquire, acquire_time);
    const double seconds = std::chrono::duration<double>(now - window_start).count();
    if (seconds < 2.0) {
        return std::nullopt;
    }
    Report report{seconds, samples, double(samples) / seconds,
                  to_ms(total_acquire) / double(std::max<std::uint64_t>(samples, 1)), to_ms(max_acquire)};
    window_start = now;
    samples = 0;
    total_acquire = {};
    max_acquire = {};
    return report;
}

void GraphicsState::update_pacing(MonotonicClock::duration acquire_time) {
    const auto report = pacing_.record(acquire_time, MonotonicClock::now());
    auto& log = state_log();
    if (!report || !log.should_log(diagnostics::LogLevel::info)) {
        return;
    }
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    log.info("Surface acquire pacing over {:.3f}s: samples={}, rate={:.2f}/s, mean={:.3f}ms, max={:.3f}ms, "
             "fullscreen={}, drawable={}x{}",
             report->seconds, report->samples, report->rate_per_second, report->mean_ms, report->max_ms, fullscreen,
             surface_config_.width, surface_config_.height);
}

Result<void> GraphicsState::render(const SceneFrame& frame, const SceneViews* views, SceneManager& scenes,
                                   const ScreenPhosphorSettings& phosphor, DrawOverlays draw_overlays) {
    auto& log = state_log();
    // 1. Acquire.
    const auto acquire_start = MonotonicClock::now();
    const gpu::Surface::Acquired acquired = surface_.get_current_texture();
    bool suboptimal = false;
    switch (acquired.status) {
        case gpu::SurfaceStatus::Success: break;
        case gpu::SurfaceStatus::Suboptimal: suboptimal = true; break;
        case gpu::SurfaceStatus::Timeout:
        case gpu::SurfaceStatus::Occluded: return {};
        case gpu::SurfaceStatus::Outdated: configure_surface(); return {};
        case gpu::SurfaceStatus::Lost: {
            auto surface = instance_.create_surface(window_);
            if (!surface) {
                return fail(std::move(surface.error()));
            }
            surface_ = std::move(*surface);
            configure_surface();
            if (phosphor_targets_) {
                phosphor_targets_->history_valid = false;
            }
            scaled_target_.reset();
            return {};
        }
        case gpu::SurfaceStatus::Validation: return fail("surface texture acquisition failed validation");
    }
    // 2. Pacing.
    if (pacing_.enabled) {
        update_pacing(MonotonicClock::now() - acquire_start);
    }
    // 3-4. The surface view and the capture job.
    const gpu::TextureView& surface_view = *acquired.view;
    std::unique_ptr<CaptureJob> job;
    if (auto path = std::exchange(pending_capture_, std::nullopt); path && capture_setup_) {
        job = std::make_unique<CaptureJob>();
        job->path = std::move(*path);
        job->width = surface_config_.width;
        job->height = surface_config_.height;
        job->padded_row_bytes = padded_row_bytes(job->width);
        job->swap_red_blue = capture_setup_->swap_red_blue;
        job->texture = device_.create_texture({"frame capture render target", job->width, job->height,
                                               surface_config_.format,
                                               gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding |
                                                   gpu::TextureUsage::RenderAttachment});
        job->view = job->texture.create_view();
        job->blit_bind_group =
            device_.create_bind_group("frame capture blit bind group", capture_setup_->blit.bind_group_layout,
                                      {{0, &job->view}, {1, &capture_setup_->blit.sampler}});
        job->readback = device_.create_buffer({"frame capture readback buffer",
                                               std::uint64_t(job->padded_row_bytes) * job->height,
                                               gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    }
    const gpu::TextureView& final_target = job ? job->view : surface_view;
    // 5. Status expiry.
    if (status_ && MonotonicClock::now() >= status_->deadline) {
        status_.reset();
    }
    // 6. GUI frame.
    OverlayStatus overlay;
    const OverlayStatus* overlay_status = nullptr;
    if (status_ && !job) {
        overlay = {status_->text, status_->is_error};
        overlay_status = &overlay;
    }
    // The scene picker may switch the scene inside the GUI frame: the new scene's controls
    // (phosphor use, render scale) apply at once, but the views were assembled for the
    // scene that was active before, so this one frame binds and draws no scene.
    const std::size_t scene_before_gui = scenes.active;
    if (font_atlas_.refresh(*ImGui::GetIO().Fonts, fonts_)) {
        // New characters of a name: the atlas was built again, so is its texture.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_overlays(scenes, overlay_status);
    const bool scene_switched = scenes.active != scene_before_gui;
    ImGui::Render();
    // 7. Encoder.
    gpu::CommandEncoder encoder = device_.create_command_encoder("render encoder");
    Scene& scene = scenes.active_scene_mut();
    // 8. Phosphor decision.
    const bool phosphor_active = phosphor.screen_phosphor_enabled && scene.uses_post_processing() &&
                                 (phosphor.screen_phosphor_strength > 0.001f || phosphor.screen_phosphor_bloom > 0.001f);
    const std::uint32_t full_w = std::max<std::uint32_t>(surface_config_.width, 1);
    const std::uint32_t full_h = std::max<std::uint32_t>(surface_config_.height, 1);
    if (phosphor_active) {
        if (!phosphor_targets_ || phosphor_targets_->width != full_w || phosphor_targets_->height != full_h ||
            phosphor_targets_->format != surface_config_.format) {
            phosphor_targets_.reset();
            phosphor_targets_ = create_phosphor_targets(device_, *post_process_, full_w, full_h, surface_config_.format);
        }
    } else if (phosphor_targets_) {
        phosphor_targets_->history_valid = false;
    }
    // 9. Render scale.
    const SceneSize size = scene_draw_size(scene.render_scale(), surface_config_.width, surface_config_.height);
    const bool scaled = size.width != surface_config_.width || size.height != surface_config_.height;
    if (!scaled) {
        scaled_target_.reset();
    } else if (!scaled_target_ || scaled_target_->width != size.width || scaled_target_->height != size.height ||
               scaled_target_->format != surface_config_.format) {
        scaled_target_.reset();
        scaled_target_ =
            create_scaled_target(device_, post_process_->scale, size.width, size.height, surface_config_.format);
    }
    // 10. Globals as the scene sees them this frame.
    write_globals({frame.time, frame.delta_time, {float(size.width), float(size.height)}});
    // 11-12. The scene's GPU histories.
    std::optional<SceneGpuResources> resources;
    if (views != nullptr && !scene_switched) {
        const SceneRequirements& requirements = scene.analysis_subscriptions();
        const GpuHistoryRows rows = scene.required_gpu_history_rows();
        auto bound = bind_gpu_histories(views->epoch, requirements, rows, *globals_bind_group_, feature_streams_);
        if (!bound) {
            log.error("Skipping scene frame due to GPU resource assembly failure: {}", bound.error());
        } else {
            resources = std::move(*bound);
        }
    }
    // 13. Prepare hook.
    if (views != nullptr && resources) {
        scene.prepare_gpu_frame(encoder, ScenePrepareContext{frame, *views, *resources, queue_, views->epoch});
    }
    // 15. Visualization pass.
    const gpu::TextureView* scene_target = &final_target;
    if (scaled) {
        contract(scaled_target_ != nullptr, "scaled scene target was created before scene render");
        scene_target = &scaled_target_->view;
    } else if (phosphor_active) {
        contract(phosphor_targets_ != nullptr, "phosphor targets were created before scene render");
        scene_target = &phosphor_targets_->scene_view;
    }
    {
        gpu::RenderPass pass =
            encoder.begin_render_pass({"visualization pass", {{scene_target, gpu::LoadOp::Clear, kVisualizationClear}}});
        if (views != nullptr && resources) {
            scene.draw(pass, SceneDrawContext{frame, *views, *resources, views->epoch});
        }
    }
    // 16. Scene scale pass.
    if (scaled && scaled_target_) {
        const gpu::TextureView* target = &final_target;
        if (phosphor_active) {
            contract(phosphor_targets_ != nullptr, "phosphor targets were created before scene upscale");
            target = &phosphor_targets_->scene_view;
        }
        gpu::RenderPass pass = encoder.begin_render_pass({"scene scale pass", {{target, gpu::LoadOp::Clear, kBlack}}});
        pass.set_pipeline(post_process_->scale.pipeline);
        pass.set_bind_group(0, scaled_target_->bind_group);
        pass.draw(3, 1);
    }
    // 17. Screen phosphor pass.
    if (phosphor_active) {
        PhosphorTargets& t = *phosphor_targets_;
        queue_.write_value(post_process_->phosphor_uniforms, 0,
                           phosphor_uniforms(phosphor, t.width, t.height, frame.delta_time));
        {
            gpu::RenderPass pass = encoder.begin_render_pass(
                {"screen phosphor pass",
                 {{&final_target, gpu::LoadOp::Clear, kBlack}, {&t.history_out(), gpu::LoadOp::Clear, kBlack}}});
            pass.set_pipeline(post_process_->phosphor.pipeline);
            pass.set_bind_group(0, t.bind_group());
            pass.draw(3, 1);
        }
        t.write_history_a = !t.write_history_a;
        t.history_valid = true;
    }
    // 18. GUI pass: the toolkit's colours are already sRGB-encoded, so no encoding here.
    {
        gpu::RenderPassDescriptor gui_pass{"gui pass", {{&final_target, gpu::LoadOp::Load}}, false};
        gpu::RenderPass pass = encoder.begin_render_pass(gui_pass);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // 19. Capture copy and the blit that shows the captured frame.
    if (job) {
        encoder.copy_texture_to_buffer(job->texture, job->readback, 0, job->padded_row_bytes, job->height, job->width,
                                       job->height);
        gpu::RenderPass pass =
            encoder.begin_render_pass({"frame capture present blit", {{&surface_view, gpu::LoadOp::Clear, kBlack}}});
        pass.set_pipeline(capture_setup_->blit.pipeline);
        pass.set_bind_group(0, job->blit_bind_group);
        pass.draw(3, 1);
    }
    // 20. Submit and present.
    queue_.submit(encoder.finish());
    surface_.present();
    // 21. Capture readback.
    if (job) {
        run_capture_readback(*job);
    }
    // 22. A suboptimal surface is configured anew.
    if (suboptimal) {
        configure_surface();
        if (phosphor_targets_) {
            phosphor_targets_->history_valid = false;
        }
    }
    return {};
}

void GraphicsState::run_capture_readback(CaptureJob& job) {
    auto saved = [&]() -> Result<void> {
        std::optional<gpu::MapStatus> map_status;
        job.readback.map_read_async([&](gpu::MapStatus s) { map_status = s; });
        if (auto waited = device_.poll_wait(); !waited) {
            return fail(std::move(waited.error()).context("failed while waiting for frame-capture readback"));
        }
        if (!map_status) {
            return fail("frame-capture map callback was dropped");
        }
        if (*map_status != gpu::MapStatus::Success) {
            return fail(Error("the buffer could not be mapped for reading")
                            .context("GPU frame-capture buffer could not be mapped"));
        }
        auto rgba = capture_rows_to_rgba(job.readback.mapped_range(), job.width, job.height, job.padded_row_bytes,
                                         job.swap_red_blue, /*bottom_up=*/true);
        job.readback.unmap();
        if (!rgba) {
            return fail(std::move(rgba.error()));
        }
        return with_context(write_capture_png(job.path, job.width, job.height, *rgba),
                            fmt::format("failed to save frame capture {}", platform::display_path(job.path)));
    }();
    if (saved) {
        state_log().info("Saved frame capture to {}", platform::display_path(job.path));
        set_status(fmt::format("Frame saved: {}", platform::display_path(job.path)), false);
    } else {
        state_log().error("Frame capture failed: {:#}", saved.error());
        set_status(fmt::format("Frame capture failed: {:#}", saved.error()), true);
    }
}

}  // namespace corvanite
