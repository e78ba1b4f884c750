/*
 * Owns the GPU device, surface, queue, GUI context and post-processing targets, and runs one frame
 * as a fixed chain of passes. init opens the device and surface, configures the surface, creates
 * the globals and feature rings, starts the GUI and builds the post passes, in that order. render
 * then acquires a surface texture, takes a pending capture, runs the GUI frame, sizes the phosphor
 * and scaled targets, and draws the scene, the scale, phosphor and GUI passes, and the capture
 * copy before presenting. The passes hand their decisions along in one FramePlan. The persistent
 * targets, the pending capture path and the status message live across frames and are rebuilt or
 * cleared when size, format or surface change.
 */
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

// The scene pass clears to this dark blue. The post and blit passes clear to kBlack.
constexpr gpu::Color kVisualizationClear{0.02, 0.02, 0.05, 1.0};
constexpr gpu::Color kBlack{0.0, 0.0, 0.0, 1.0};

// Formats the items as "[a, b]", and an empty vector as "[]".
template <typename T, typename Name>
std::string debug_list(const std::vector<T>& values, Name name) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += name(values[i]);
    }
    return out + "]";
}

// Names only the four bits tested here. No matching bit gives "TextureUsages()".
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
    // Readback stride from padded_row_bytes: 1920 wide gives exactly 7680, and 1000 wide gives
    // 4096.
    std::uint32_t padded_row_bytes = 0;
    // Copied from the capture setup, so the readback conversion does not need capture_setup_.
    bool swap_red_blue = false;
};

// What a frame's passes decided, handed from one to the next.
struct GraphicsState::FramePlan {
    const gpu::TextureView* surface_view = nullptr;  // the acquired surface texture
    bool suboptimal = false;                         // configure the surface anew after presenting
    std::optional<CaptureJob> capture;               // this frame is saved
    const gpu::TextureView* final_target = nullptr;  // what ends up shown: the capture's texture or the surface
    // The scene picker switched the scene inside the GUI frame: the new scene's controls
    // (phosphor use, render scale) apply at once, but the views were assembled for the scene
    // active before, so this one frame binds and draws no scene.
    bool scene_switched = false;
    bool phosphor_active = false;
    ScreenPhosphorUniforms phosphor_uniforms{};  // while active
    SceneSize scene_size;  // the size the scene draws at
    bool scaled = false;   // smaller than the surface: drawn into the scaled target, then enlarged
    // Scaled, with the plain phosphor: the phosphor pass reads the scaled target and enlarges
    // it as it reads, in place of a scene scale pass into the phosphor scene texture.
    bool phosphor_reads_scaled = false;
};

Result<std::unique_ptr<GraphicsState>> GraphicsState::create(SDL_Window* window, const SceneRequirements& requirements,
                                                             const GraphicsOptions& options) {
    // If init fails, the destructor still runs on the partly built state. gui_ready_ keeps it from
    // shutting down a GUI that never started.
    std::unique_ptr<GraphicsState> state(new GraphicsState());
    if (auto ok = state->init(window, requirements, options); !ok) {
        return fail(std::move(ok.error()));
    }
    return state;
}

Result<void> GraphicsState::init(SDL_Window* window, const SceneRequirements& requirements,
                                 const GraphicsOptions& options) {
    window_ = window;
    // The client size in physical pixels, read before anything is created; zero becomes 1.
    int w = 0;
    int h = 0;
    // Physical pixels, which can differ from window coordinates on scaled displays. A minimised
    // window can report 0, which becomes 1.
    SDL_GL_GetDrawableSize(window, &w, &h);
    const std::uint32_t width = std::max(w, 1);
    const std::uint32_t height = std::max(h, 1);
    // The order matters: the surface configuration needs the surface from open_device, start_gui
    // needs the GL context that the surface creates, and the post passes need the chosen surface
    // format.
    if (auto ok = open_device(); !ok) {
        return ok;
    }
    if (auto ok = configure_new_surface(options, width, height); !ok) {
        return ok;
    }
    create_scene_inputs(requirements);
    if (auto ok = start_gui(); !ok) {
        return ok;
    }
    if (auto ok = create_post_passes(); !ok) {
        return ok;
    }
    // Pacing diagnostics; the capture, the status and the intermediate targets start absent.
    pacing_.enabled = std::getenv("CORVANITE_FRAME_PACING_DIAGNOSTICS") != nullptr;
    pacing_.window_start = MonotonicClock::now();
    return {};
}

// The instance, the surface (which makes the GL context), the adapter and the device.
Result<void> GraphicsState::open_device() {
    auto& log = state_log();
    // The surface comes first because the adapter request is made for it.
    auto surface = instance_.create_surface(window_);
    if (!surface) {
        return fail(std::move(surface.error()));
    }
    surface_ = std::move(*surface);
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
    auto device = adapter->request_device("corvanite device");
    if (!device) {
        return fail(std::move(device.error()));
    }
    // The device request yields the device and its queue as a pair.
    device_ = std::move(device->first);
    queue_ = std::move(device->second);
    return {};
}

// Chooses the surface configuration from the capabilities (FIFO required, the first sRGB
// format, opaque alpha when offered) and configures the surface with it.
Result<void> GraphicsState::configure_new_surface(const GraphicsOptions& options, std::uint32_t width,
                                                  std::uint32_t height) {
    auto& log = state_log();
    // Capabilities given in the options take the place of the surface's own.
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
    // The first sRGB format in offered order wins. Only when none is sRGB is the first format
    // used.
    const gpu::TextureFormat format = srgb != caps.formats.end() ? *srgb : caps.formats.front();
    const bool opaque = std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), gpu::CompositeAlphaMode::Opaque) !=
                        caps.alpha_modes.end();
    surface_config_.usage = gpu::TextureUsage::RenderAttachment;
    surface_config_.format = format;
    surface_config_.width = width;
    surface_config_.height = height;
    surface_config_.present_mode = gpu::PresentMode::Fifo;
    // One frame in flight, with FIFO waiting for vertical blank.
    surface_config_.desired_maximum_frame_latency = 1;
    // Opaque when offered, else the first mode offered, which the emptiness check above
    // guarantees.
    surface_config_.alpha_mode = opaque ? gpu::CompositeAlphaMode::Opaque : caps.alpha_modes.front();
    surface_config_.view_formats.clear();
    log.info("Surface configured: {}x{} {} {}, present_mode={}, max_frame_latency={}", width, height,
             gpu::format_name(format), gpu::alpha_mode_name(surface_config_.alpha_mode),
             gpu::present_mode_name(surface_config_.present_mode), surface_config_.desired_maximum_frame_latency);
    configure_surface();
    return {};
}

// What every scene shader reads: the global uniforms and the feature rings laid out from
// the merged requests.
void GraphicsState::create_scene_inputs(const SceneRequirements& requirements) {
    // Sized to exactly one GlobalUniforms, which write_globals overwrites whole at offset 0.
    globals_buffer_ = device_.create_buffer(
        {"global uniforms buffer", sizeof(GlobalUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    globals_layout_ = device_.create_bind_group_layout(
        "globals bind group layout", {{0, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
    globals_bind_group_ =
        device_.create_bind_group("globals bind group", globals_layout_, {{0, gpu::BufferBinding{&globals_buffer_}}});
    // Binding 0 holds a ring's rows and binding 1 its 32-byte AudioUniforms, the layout each
    // feature ring's bind group is built against.
    feature_history_layout_ = device_.create_bind_group_layout(
        "feature history bind group layout", {{0, gpu::ShaderStage::All, gpu::BindingType::ReadOnlyStorageBuffer},
                                              {1, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
    // The rings are laid out once here from all scenes' requests and are never resized by resize
    // or surface loss.
    feature_streams_ = create_feature_ring_buffers(requirements.requests, device_, feature_history_layout_);
}

// The GUI context with its fonts, its window-event adapter and its OpenGL renderer.
Result<void> GraphicsState::start_gui() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep the GUI toolkit from reading or writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    fonts_ = font_atlas_.load(*io.Fonts);
    // Each failure path undoes what this function created, since gui_ready_ is still false and the
    // destructor will not.
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, SDL_GL_GetCurrentContext())) {
        ImGui::DestroyContext();
        return fail("the GUI could not attach to the window");
    }
    if (!ImGui_ImplOpenGL3_Init("#version 430 core")) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return fail("the GUI renderer could not start on OpenGL");
    }
    gui_ready_ = true;
    return {};
}

// The phosphor and scene scale passes, and the capture blit when the surface format can be
// captured (otherwise capture stays unavailable, with one Warn).
Result<void> GraphicsState::create_post_passes() {
    auto post = create_post_process(device_, surface_config_.format);
    if (!post) {
        return fail(std::move(post.error()));
    }
    post_process_ = std::move(*post);
    // A failure here does not fail init. capture_setup_ stays empty, and request_frame_capture
    // later reports capture as unavailable.
    auto capture = create_capture_setup(device_, surface_config_.format);
    if (capture) {
        capture_setup_ = std::move(*capture);
    } else {
        state_log().warn("Frame capture is unavailable: {:#}", capture.error());
    }
    return {};
}

// Shuts the GUI down in the reverse order of start_gui, and only if it completed.
GraphicsState::~GraphicsState() {
    if (gui_ready_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
}

void GraphicsState::configure_surface() { surface_.configure(device_, surface_config_); }

void GraphicsState::resize(std::uint32_t width, std::uint32_t height) {
    // A minimised window reports zero. The old configuration is kept and nothing is rebuilt.
    if (width == 0 || height == 0) {
        return;
    }
    surface_config_.width = width;
    surface_config_.height = height;
    configure_surface();
    // The phosphor history belongs to the old size. The scaled target is rebuilt at the right size
    // by lay_out_targets on the next render.
    forget_phosphor_history();
    drop_scaled_target();
}

// The one feature-history layout fills three layout slots.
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
    // Keeps a copy of the values last written.
    last_globals_ = globals;
    queue_.write_value(globals_buffer_, 0, globals);
}

bool GraphicsState::handle_gui_event(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    // The event goes to the GUI first. The return value says whether the GUI wants it, so the
    // caller can skip it.
    return gui_consumes(event, ImGui::GetIO());
}

void GraphicsState::set_status(std::string text, bool is_error) {
    // The atlas is told about the text first, so the next GUI frame can rebuild it if the text
    // needs new glyphs.
    font_atlas_.note(text);
    status_ = StatusMessage{std::move(text), MonotonicClock::now() + kStatusMessageDuration, is_error};
}

void GraphicsState::request_frame_capture(std::string_view scene_id) {
    if (!capture_setup_) {
        set_status("Frame capture is unavailable for this GPU surface format", true);
        return;
    }
    // Only one capture can be pending. A second request before the next render is ignored without
    // a message.
    if (pending_capture_) {
        return;
    }
    // The name is reserved now with the current surface size, and the frame itself is taken on the
    // next render.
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
    // Both counters saturate rather than wrap.
    samples = samples == UINT64_MAX ? samples : samples + 1;
    total_acquire = total_acquire > MonotonicClock::duration::max() - acquire_time ? MonotonicClock::duration::max()
                                                                                   : total_acquire + acquire_time;
    max_acquire = std::max(max_acquire, acquire_time);
    const double seconds = std::chrono::duration<double>(now - window_start).count();
    // Reports at most once per 2-second window. For example, 120 acquires over 2.0 s give a rate
    // of 60/s, and the mean is the summed acquire time divided by 120.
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
    // The window is still reset when info logging is off, so a later report covers only its own 2
    // seconds.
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
    FramePlan plan;
    auto acquired = acquire(plan);
    if (!acquired) {
        return fail(std::move(acquired.error()));
    }
    // No surface texture this time (timeout, occluded, outdated or lost). The frame is skipped
    // without an error.
    if (!*acquired) {
        return {};
    }
    take_capture_job(plan);
    // The GUI runs before any drawing, so a scene switch or setting change made in it is seen by
    // the passes that follow.
    run_gui_frame(plan, scenes, draw_overlays);
    gpu::CommandEncoder encoder = device_.create_command_encoder("render encoder");
    Scene& scene = scenes.active_scene_mut();
    // The phosphor values are read only now, so a change made in this GUI frame applies at once.
    lay_out_targets(plan, scene, phosphor, frame.delta_time);
    draw_scene(encoder, plan, scene, frame, views);
    run_scale_pass(encoder, plan);
    run_phosphor_pass(encoder, plan);
    run_gui_pass(encoder, plan);
    record_capture(encoder, plan);
    // Present and any capture readback happen after submission, and the readback blocks until the
    // GPU finishes.
    present_frame(std::move(encoder), plan);
    return {};
}

Result<bool> GraphicsState::acquire(FramePlan& plan) {
    const auto acquire_start = MonotonicClock::now();
    const gpu::Surface::Acquired acquired = surface_.get_current_texture();
    switch (acquired.status) {
        case gpu::SurfaceStatus::Success: break;
        // The suboptimal texture is still drawn to, and present_frame reconfigures the surface
        // afterwards.
        case gpu::SurfaceStatus::Suboptimal: plan.suboptimal = true; break;
        case gpu::SurfaceStatus::Timeout:
        case gpu::SurfaceStatus::Occluded: return false;
        case gpu::SurfaceStatus::Outdated: configure_surface(); return false;
        // A lost surface is created again from the window. Targets tied to the old one are
        // invalidated, and this frame is skipped.
        case gpu::SurfaceStatus::Lost: {
            auto surface = instance_.create_surface(window_);
            if (!surface) {
                return fail(std::move(surface.error()));
            }
            surface_ = std::move(*surface);
            configure_surface();
            forget_phosphor_history();
            drop_scaled_target();
            return false;
        }
        case gpu::SurfaceStatus::Validation: return fail("surface texture acquisition failed validation");
    }
    // Only frames that got a texture are timed, so skipped acquires never enter the pacing report.
    if (pacing_.enabled) {
        update_pacing(MonotonicClock::now() - acquire_start);
    }
    plan.surface_view = acquired.view;
    return true;
}

void GraphicsState::take_capture_job(FramePlan& plan) {
    // The pending path is consumed even when capture is unavailable, so it cannot fire on a later
    // frame.
    auto path = std::exchange(pending_capture_, std::nullopt);
    if (path && capture_setup_) {
        CaptureJob& job = plan.capture.emplace();
        job.path = std::move(*path);
        job.width = surface_config_.width;
        job.height = surface_config_.height;
        job.padded_row_bytes = padded_row_bytes(job.width);
        job.swap_red_blue = capture_setup_->swap_red_blue;
        // CopySrc for the readback copy, TextureBinding for the blit to the surface,
        // RenderAttachment for drawing the frame into it. The format matches the surface so the
        // same pipelines draw into it.
        job.texture = device_.create_texture({"frame capture render target", job.width, job.height,
                                              surface_config_.format,
                                              gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding |
                                                  gpu::TextureUsage::RenderAttachment});
        job.view = job.texture.create_view();
        job.blit_bind_group =
            device_.create_bind_group("frame capture blit bind group", capture_setup_->blit.bind_group_layout,
                                      {{0, &job.view}, {1, &capture_setup_->blit.sampler}});
        // One padded stride per row: 1920 × 1080 needs 7680 × 1080 = 8,294,400 bytes.
        job.readback = device_.create_buffer({"frame capture readback buffer",
                                              std::uint64_t(job.padded_row_bytes) * job.height,
                                              gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    }
    // Every later pass draws to this target, so a captured frame never touches the surface until
    // the blit in record_capture.
    plan.final_target = plan.capture ? &plan.capture->view : plan.surface_view;
}

void GraphicsState::run_gui_frame(FramePlan& plan, SceneManager& scenes, DrawOverlays draw_overlays) {
    // An expired status is cleared before drawing.
    if (status_ && MonotonicClock::now() >= status_->deadline) {
        status_.reset();
    }
    OverlayStatus overlay;
    const OverlayStatus* overlay_status = nullptr;
    // The status is hidden on a capture frame, so the saved image does not show it.
    if (status_ && !plan.capture) {
        overlay = {status_->text, status_->is_error};
        overlay_status = &overlay;
    }
    const std::size_t scene_before_gui = scenes.active;
    // A rebuilt atlas needs a new font texture before NewFrame, or the GUI would sample the old
    // one.
    if (font_atlas_.refresh(*ImGui::GetIO().Fonts, fonts_)) {
        // New characters of a name: the atlas was built again, so is its texture.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_overlays(scenes, overlay_status);
    // Compared against the index taken before the overlays ran, so only a switch made inside this
    // GUI frame counts.
    plan.scene_switched = scenes.active != scene_before_gui;
    ImGui::Render();
}

void GraphicsState::lay_out_targets(FramePlan& plan, Scene& scene, const ScreenPhosphorSettings& phosphor,
                                    float delta_time) {
    // Even an enabled phosphor stays off when both strength and bloom are at or below 0.001, or
    // when the scene does not use post-processing.
    plan.phosphor_active = phosphor.screen_phosphor_enabled && scene.uses_post_processing() &&
                           (phosphor.screen_phosphor_strength > 0.001f || phosphor.screen_phosphor_bloom > 0.001f);
    const std::uint32_t full_w = std::max<std::uint32_t>(surface_config_.width, 1);
    const std::uint32_t full_h = std::max<std::uint32_t>(surface_config_.height, 1);
    if (plan.phosphor_active) {
        // The targets are rebuilt on any change of size or format. The scaled reads are dropped
        // first because they were built from the old targets.
        if (!phosphor_targets_ || phosphor_targets_->width != full_w || phosphor_targets_->height != full_h ||
            phosphor_targets_->format != surface_config_.format) {
            scaled_phosphor_reads_.reset();
            phosphor_targets_.reset();
            phosphor_targets_ = create_phosphor_targets(device_, post_process_, full_w, full_h, surface_config_.format);
        }
        plan.phosphor_uniforms = phosphor_uniforms(phosphor, full_w, full_h, delta_time);
    } else {
        // The targets are kept while inactive but their history is marked invalid, so re-enabling
        // does not blend in a stale image.
        forget_phosphor_history();
    }
    plan.scene_size = scene_draw_size(scene.render_scale(), surface_config_.width, surface_config_.height);
    plan.scaled = plan.scene_size.width != surface_config_.width || plan.scene_size.height != surface_config_.height;
    if (!plan.scaled) {
        drop_scaled_target();
    } else if (!scaled_target_ || scaled_target_->width != plan.scene_size.width ||
               scaled_target_->height != plan.scene_size.height || scaled_target_->format != surface_config_.format) {
        drop_scaled_target();
        scaled_target_ = create_scaled_target(device_, post_process_.scale, plan.scene_size.width,
                                              plan.scene_size.height, surface_config_.format);
    }
    plan.phosphor_reads_scaled =
        plan.phosphor_active && plan.scaled && !phosphor_spreads(plan.phosphor_uniforms);
    // Built lazily the first time it is needed. Both rebuild paths above reset it, so it never
    // refers to replaced targets.
    if (plan.phosphor_reads_scaled && !scaled_phosphor_reads_) {
        scaled_phosphor_reads_ =
            create_scaled_phosphor_reads(device_, post_process_, *phosphor_targets_, *scaled_target_);
    }
}

void GraphicsState::drop_scaled_target() {
    // The reads are released before the target they were built from.
    scaled_phosphor_reads_.reset();
    scaled_target_.reset();
}

void GraphicsState::draw_scene(gpu::CommandEncoder& encoder, const FramePlan& plan, Scene& scene,
                               const SceneFrame& frame, const SceneViews* views) {
    // These globals are the ones the scene sees: they follow any write the shell made earlier.
    write_globals({frame.time, frame.delta_time, {float(plan.scene_size.width), float(plan.scene_size.height)}});
    std::optional<SceneGpuResources> resources;
    // Without views, or on a switch frame, the scene is neither prepared nor drawn.
    if (views != nullptr && !plan.scene_switched) {
        resources = bind_scene_feature_rings(scene, views->epoch);
    }
    if (resources) {
        scene.prepare_gpu_frame(encoder, ScenePrepareContext{frame, *views, *resources, queue_, views->epoch});
    }
    const gpu::TextureView* target = plan.final_target;
    // The scene draws into the scaled target when scaled, else into the phosphor's scene input,
    // else straight into the final target.
    if (plan.scaled) {
        contract(scaled_target_.has_value(), "scaled scene target was created before scene render");
        target = &scaled_target_->view;
    } else if (plan.phosphor_active) {
        contract(phosphor_targets_.has_value(), "phosphor targets were created before scene render");
        target = &phosphor_targets_->scene_view;
    }
    // The pass is begun even without resources, so a skipped scene still leaves a cleared target
    // rather than the last frame.
    gpu::RenderPass pass =
        encoder.begin_render_pass({"visualization pass", {{target, gpu::LoadOp::Clear, kVisualizationClear}}});
    if (resources) {
        scene.draw(pass, SceneDrawContext{frame, *views, *resources, views->epoch});
    }
}

std::optional<SceneGpuResources> GraphicsState::bind_scene_feature_rings(const Scene& scene,
                                                                     const AnalysisEpoch& views_epoch) {
    const SceneRequirements& requirements = scene.analysis_subscriptions();
    const FeatureRingRows rows = scene.required_gpu_history_rows();
    // A nullopt result means a ring has not caught up yet. It is not logged and also skips the
    // scene this frame.
    auto bound = bind_gpu_histories(views_epoch, requirements, rows, globals_bind_group_, feature_streams_);
    if (!bound) {
        state_log().error("Skipping scene frame due to GPU resource assembly failure: {}", bound.error());
        return std::nullopt;
    }
    return std::move(*bound);
}

void GraphicsState::run_scale_pass(gpu::CommandEncoder& encoder, const FramePlan& plan) {
    // Nothing to enlarge when unscaled. When the phosphor reads the scaled target itself, this
    // pass is not needed either.
    if (!plan.scaled || !scaled_target_ || plan.phosphor_reads_scaled) {
        return;
    }
    const gpu::TextureView* target = plan.final_target;
    if (plan.phosphor_active) {
        contract(phosphor_targets_.has_value(), "phosphor targets were created before scene upscale");
        target = &phosphor_targets_->scene_view;
    }
    gpu::RenderPass pass = encoder.begin_render_pass({"scene scale pass", {{target, gpu::LoadOp::Clear, kBlack}}});
    pass.set_pipeline(post_process_.scale.pipeline);
    pass.set_bind_group(0, scaled_target_->bind_group);
    // One triangle that covers the whole target.
    pass.draw(3, 1);
}

void GraphicsState::run_phosphor_pass(gpu::CommandEncoder& encoder, const FramePlan& plan) {
    if (!plan.phosphor_active) {
        return;
    }
    PhosphorTargets& t = *phosphor_targets_;
    queue_.write_value(post_process_.phosphor_uniforms, 0, plan.phosphor_uniforms);
    // The history read this frame is cleared only when the scaled phosphor pipeline is used and no
    // history is valid.
    if (plan.phosphor_reads_scaled && !t.history_valid) {
        // No history yet: the pass reads black, which leaves every pixel at the scene image
        // (the history is the larger of the two), as reading the scene image itself would.
        encoder.begin_render_pass({"phosphor history clear pass", {{&t.history_in(), gpu::LoadOp::Clear, kBlack}}});
    }
    {
        gpu::RenderPass pass = encoder.begin_render_pass(
            {"screen phosphor pass",
             {{plan.final_target, gpu::LoadOp::Clear, kBlack}, {&t.history_out(), gpu::LoadOp::Clear, kBlack}}});
        if (plan.phosphor_reads_scaled) {
            pass.set_pipeline(post_process_.phosphor_scaled_pipeline);
            pass.set_bind_group(0, scaled_phosphor_reads_->bind_group(t));
        } else {
            pass.set_pipeline(post_process_.phosphor_pipeline(plan.phosphor_uniforms));
            pass.set_bind_group(0, t.bind_group());
        }
        pass.draw(3, 1);
    }
    // Flipped after the draw, so the next frame reads this frame's history output.
    t.write_history_a = !t.write_history_a;
    t.history_valid = true;
}

void GraphicsState::run_gui_pass(gpu::CommandEncoder& encoder, const FramePlan& plan) {
    // The toolkit's colours are already sRGB-encoded, so this pass encodes nothing.
    gpu::RenderPassDescriptor gui_pass{"gui pass", {{plan.final_target, gpu::LoadOp::Load}}, false};
    gpu::RenderPass pass = encoder.begin_render_pass(gui_pass);
    // The GUI renderer draws through OpenGL while this pass is open.
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void GraphicsState::record_capture(gpu::CommandEncoder& encoder, const FramePlan& plan) {
    if (!plan.capture) {
        return;
    }
    const CaptureJob& job = *plan.capture;
    // Encoded after the GUI pass, so the saved image includes the GUI but not the status, which
    // run_gui_frame hid.
    encoder.copy_texture_to_buffer(job.texture, job.readback, 0, job.padded_row_bytes, job.height, job.width,
                                   job.height);
    // The capture texture is also blitted to the surface, so the window shows the captured frame
    // as usual.
    gpu::RenderPass pass =
        encoder.begin_render_pass({"frame capture present blit", {{plan.surface_view, gpu::LoadOp::Clear, kBlack}}});
    pass.set_pipeline(capture_setup_->blit.pipeline);
    pass.set_bind_group(0, job.blit_bind_group);
    pass.draw(3, 1);
}

void GraphicsState::present_frame(gpu::CommandEncoder encoder, FramePlan& plan) {
    queue_.submit(encoder.finish());
    surface_.present();
    if (plan.capture) {
        // The readback runs after presenting, so the frame is shown before the blocking save.
        run_capture_readback(*plan.capture);
    }
    // A suboptimal surface is configured anew once the frame is shown.
    if (plan.suboptimal) {
        // Reconfiguring changes the surface, so the phosphor history is discarded with it.
        configure_surface();
        forget_phosphor_history();
    }
}

void GraphicsState::forget_phosphor_history() {
    if (phosphor_targets_) {
        phosphor_targets_->history_valid = false;
    }
}

void GraphicsState::run_capture_readback(CaptureJob& job) {
    auto saved = [&]() -> Result<void> {
        std::optional<gpu::MapStatus> map_status;
        // The callback writes map_status. poll_wait blocks until the GPU work, and with it the
        // map, completes.
        job.readback.map_read_async([&](gpu::MapStatus s) { map_status = s; });
        if (auto waited = device_.poll_wait(); !waited) {
            return fail(std::move(waited.error()).context("failed while waiting for frame-capture readback"));
        }
        // No status after the wait means the callback never ran.
        if (!map_status) {
            return fail("frame-capture map callback was dropped");
        }
        if (*map_status != gpu::MapStatus::Success) {
            return fail(Error("the buffer could not be mapped for reading")
                            .context("GPU frame-capture buffer could not be mapped"));
        }
        auto rgba = capture_rows_to_rgba(job.readback.mapped_range(), job.width, job.height, job.padded_row_bytes,
                                         job.swap_red_blue, /*bottom_up=*/true);
        // Unmapped before the conversion result is checked, so the mapping is released on both
        // paths.
        job.readback.unmap();
        if (!rgba) {
            return fail(std::move(rgba.error()));
        }
        return with_context(write_capture_png(job.path, job.width, job.height, *rgba),
                            fmt::format("failed to save frame capture {}", platform::display_path(job.path)));
    }();
    // The outcome is logged and shown as an 8-second status, a red one on failure.
    if (saved) {
        state_log().info("Saved frame capture to {}", platform::display_path(job.path));
        set_status(fmt::format("Frame saved: {}", platform::display_path(job.path)), false);
    } else {
        state_log().error("Frame capture failed: {:#}", saved.error());
        set_status(fmt::format("Frame capture failed: {:#}", saved.error()), true);
    }
}

}  // namespace corvanite
