// Product shot for the first-run sample phrase: a cup and a gift box on a studio sweep.
#version 3.7;
#include "colors.inc"
#include "textures.inc"
global_settings { assumed_gamma 1.0 radiosity { pretrace_start 0.08 pretrace_end 0.01 count 120 recursion_limit 2 error_bound 0.6 } }

camera { location <0, 2.6, -7.5> look_at <0, 0.9, 0> angle 38
         aperture 0.12 blur_samples 24 focal_point <0, 1, -0.3> confidence 0.95 variance 1/200 }

// soft studio lights
light_source { <-6, 8, -6> color rgb <1.0, 0.97, 0.92> * 1.1
               area_light <3, 0, 0>, <0, 0, 3>, 6, 6 adaptive 1 jitter circular orient }
light_source { <7, 5, -3> color rgb <0.85, 0.9, 1.0> * 0.5
               area_light <2, 0, 0>, <0, 2, 0>, 4, 4 adaptive 1 jitter }

// seamless backdrop: floor curving into a wall
#declare Sweep = union {
  box { <-30, -1, -20>, <30, 0, 6> }
  difference { box { <-30, 0, 6>, <30, 4, 10> } cylinder { <-31, 4, 6>, <31, 4, 6>, 4 } }
  box { <-30, 4, 10>, <30, 30, 11> }
}
object { Sweep pigment { color rgb <0.93, 0.91, 0.88> } finish { diffuse 0.85 ambient 0 } }

// wooden tray
box { <-3.2, 0, -1.4>, <3.2, 0.12, 1.6>
  texture { pigment { wood turbulence 0.08 color_map { [0 rgb <0.55,0.36,0.2>] [0.6 rgb <0.68,0.47,0.28>] [1 rgb <0.5,0.32,0.18>] } scale <0.15,0.15,6> rotate <0,90,0> }
            finish { specular 0.25 roughness 0.05 reflection 0.03 diffuse 0.8 ambient 0 } }
}

// ceramic mug
#declare MugBody = difference {
  cylinder { <0, 0.12, 0>, <0, 1.9, 0>, 0.78 }
  cylinder { <0, 0.28, 0>, <0, 2.0, 0>, 0.68 }
}
#declare Handle = torus { 0.42, 0.09 rotate <90, 0, 0> translate <0.82, 1.05, 0> }
union {
  object { MugBody }
  difference { object { Handle } cylinder { <0, 0, 0>, <0, 3, 0>, 0.74 } }
  texture { pigment { color rgb <0.13, 0.42, 0.62> } finish { specular 0.6 roughness 0.01 reflection { 0.05, 0.15 fresnel on } diffuse 0.8 ambient 0 } }
  interior { ior 1.5 }
  rotate <0, -30, 0>
  translate <-1.1, 0, 0.2>
}
// coffee surface
cylinder { <0, 1.62, 0>, <0, 1.63, 0>, 0.68 pigment { color rgb <0.25, 0.13, 0.06> } finish { specular 0.8 roughness 0.005 reflection 0.1 ambient 0 }
           translate <-1.1, 0, 0.2> }

// gift box with a ribbon
#declare BoxC = rgb <0.92, 0.55, 0.35>;
union {
  superellipsoid { <0.08, 0.08> scale <0.75, 0.55, 0.75> translate <0, 0.67, 0>
    texture { pigment { color BoxC } finish { diffuse 0.85 specular 0.15 roughness 0.08 ambient 0 } } }
  box { <-0.77, 0.1, -0.1>, <0.77, 1.24, 0.1> texture { pigment { color rgb <0.95, 0.93, 0.85> } finish { specular 0.4 roughness 0.02 ambient 0 } } }
  box { <-0.1, 0.1, -0.77>, <0.1, 1.24, 0.77> texture { pigment { color rgb <0.95, 0.93, 0.85> } finish { specular 0.4 roughness 0.02 ambient 0 } } }
  torus { 0.22, 0.05 rotate <90, 35, 0> translate <-0.15, 1.3, 0> pigment { color rgb <0.95, 0.93, 0.85> } finish { specular 0.4 ambient 0 } }
  torus { 0.22, 0.05 rotate <90, -35, 0> translate <0.15, 1.3, 0> pigment { color rgb <0.95, 0.93, 0.85> } finish { specular 0.4 ambient 0 } }
  rotate <0, 20, 0>
  translate <1.25, 0, -0.1>
}

// a small plant leaf sprig behind, for depth
#declare Leaf = sphere { 0, 1 scale <0.09, 0.35, 0.02> pigment { color rgb <0.25, 0.5, 0.25> } finish { diffuse 0.8 specular 0.2 ambient 0 } }
union {
  cylinder { <0, 0, 0>, <0, 1.9, 0>, 0.025 pigment { color rgb <0.3, 0.45, 0.25> } }
  #for (I, 0, 9)
    object { Leaf translate <0.0, 0.35, 0> rotate <0, 0, 50 - 100 * mod(I, 2)> translate <0, 0.4 + I * 0.15, 0> rotate <0, I * 47, 0> }
  #end
  cylinder { <0, 0, 0>, <0, 0.5, 0>, 0.32 texture { pigment { color rgb <0.95, 0.95, 0.94> } finish { specular 0.5 roughness 0.02 ambient 0 } } }
  translate <-0.1, 0.12, 2.2>
}
