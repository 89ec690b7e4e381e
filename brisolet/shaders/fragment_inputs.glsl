// What the vertex program hands on, interpolated perspective-correctly (the default `smooth`).
layout(location = 0) in vec3 f_world_position;
layout(location = 1) in vec3 f_world_normal;
layout(location = 2) in vec4 f_world_tangent;
layout(location = 3) in vec2 f_tex_coord;
layout(location = 4) in vec4 f_vertex_color;
