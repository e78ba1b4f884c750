// Chroma 2: the records the percept layers hand to the composition. The layers themselves
// are in noise_air.glsl (background and roughness skin), events.glsl (onset blooms and
// interval braces) and melodic_current.glsl.
#ifdef CORVANITE_FRAGMENT_STAGE

struct RoughnessSkin {
    vec3 light;
    float shade;
};

struct TraceLayer {
    vec3 color;
    float alpha;
    float outline;
    float shadow;
};

struct ArcLayer {
    vec3 color;
    float alpha;
    float anchor_matte;
};

#endif
