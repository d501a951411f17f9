// The shapes of the reference rasterizer: points, Bresenham lines and
// triangles by barycentric weights at pixel centres (sprites are in
// gs_reference_sprite.cpp). Each pixel goes through shadePixelReference, which
// drops what lies outside the scissor.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "renderer/colour_word.h"
#include "renderer/float_to_int.h"
#include "renderer/reference_rasterizer.h"
#include "renderer/texture_colour.h"
#include "renderer/triangle_drawer_pixel.h"

namespace {

// Packs the four channels into one word, so that a plain colour and a textured one travel to shade
// in the same form.
uint32_t vertexColour(const GSVertex& v) { return gsColourWord(v.r, v.g, v.b, v.a); }

// A textured fragment: the texel combined with the colour by TFX and TCC.
uint32_t textured(const GSPrimitive& primitive, uint32_t colour, uint32_t texel) {
    const GSTex0Fields& tex0 = primitive.context.tex0;
    return applyTextureFunction(tex0.tcc, tex0.tfx, gsRed(colour), gsGreen(colour), gsBlue(colour), gsAlpha(colour),
                                gsRed(texel), gsGreen(texel), gsBlue(texel), gsAlpha(texel));
}

// Unpacks the colour word into the four bytes shadePixelReference takes. Points, lines and
// triangles all end here, so depth, blending and masking are left to that one routine.
void shade(const GSReferenceTarget& target, const GSPrimitive& primitive, int32_t x, int32_t y, uint32_t z,
           uint32_t colour, uint8_t fog) {
    GSReference::shadePixelReference(target, primitive, x, y, z, uint8_t(gsRed(colour)), uint8_t(gsGreen(colour)),
                                     uint8_t(gsBlue(colour)), uint8_t(gsAlpha(colour)), fog);
}

}  // namespace

namespace GSReference {

// The coordinate is truncated before the subtraction, which matters left of or above the offset:
// 10.75 with an offset of 12 whole pixels gives 10 - 12 = -2, where truncating the difference
// -1.25 would give -1. The shift drops the offset's four fraction bits. Working in double keeps
// the difference exact for ordinary coordinates, and a result outside int32_t saturates.
int32_t windowPosition(float coordinate, uint16_t offset) {
    return truncSaturate<int32_t>(std::trunc(double(coordinate)) - double(offset >> 4));
}

void drawReference(const GSReferenceTarget& target, const GSPrimitive& primitive) {
    switch (primitive.prim.type) {
        case 0: {
            // Points are never textured.
            const GSVertex& v = primitive.vertices[0];
            shade(target, primitive, windowPosition(v.x, primitive.context.ofx),
                  windowPosition(v.y, primitive.context.ofy), truncSaturate<uint32_t>(v.z), vertexColour(v), v.fog);
            return;
        }
        // Strips and fans need no case of their own: vertices already holds the corners of one
        // assembled primitive.
        case 1:
        case 2: drawLineReference(target, primitive); return;
        case 3:
        case 4:
        case 5: drawTriangleReference(target, primitive); return;
        case 6: drawSpriteReference(target, primitive); return;
        default: return;
    }
}

// Bresenham's walk from vertex 0 to vertex 1, both ends drawn. From (0, 0) to (4, 2) the error
// starts at 4 - 2 = 2 and the pixels are (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2), with t going
// from 0 to 1 in quarters. The whole line is walked even where it lies outside the scissor.
void drawLineReference(const GSReferenceTarget& target, const GSPrimitive& primitive) {
    const GSVertex& v0 = primitive.vertices[0];
    const GSVertex& v1 = primitive.vertices[1];
    const GSContextRegisters& context = primitive.context;
    // 64-bit so that no difference or step overflows, whatever the positions.
    const int64_t x0 = windowPosition(v0.x, context.ofx), y0 = windowPosition(v0.y, context.ofy);
    const int64_t x1 = windowPosition(v1.x, context.ofx), y1 = windowPosition(v1.y, context.ofy);
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int64_t stepX = x0 < x1 ? 1 : -1;
    // Comparing the untruncated coordinates is enough: truncation keeps their order, so the sign
    // agrees whenever the rows differ. When the rows are equal, dy is 0 and y never steps.
    const int64_t stepY = v0.y < v1.y ? 1 : -1;
    // At least 1, so that a line whose ends share a pixel doesn't divide 0 by 0 in t.
    const int64_t steps = std::max<int64_t>(std::max(dx, dy), 1);
    const uint32_t flat = vertexColour(v1);

    int64_t x = x0, y = y0, error = dx - dy;
    for (int64_t k = 0;; ++k) {
        // Lines are never textured; the colour is interpolated in float, the depth in double.
        const float t = float(k) / float(steps);
        uint32_t colour = flat;
        if (primitive.prim.iip) {
            // The difference is taken in int, so a falling channel works too: 200 to 100 at t =
            // 0.25 gives 175.
            auto channel = [t](uint8_t c0, uint8_t c1) { return truncToChannel(float(c0) + t * float(c1 - c0)); };
            colour = gsColourWord(channel(v0.r, v1.r), channel(v0.g, v1.g), channel(v0.b, v1.b), channel(v0.a, v1.a));
        }
        const uint32_t z = truncSaturate<uint32_t>(v0.z + double(t) * (v1.z - v0.z));
        const uint8_t fog = truncToChannel(float(v0.fog) + t * float(v1.fog - v0.fog));
        shade(target, primitive, int32_t(x), int32_t(y), z, colour, fog);

        // Tested after shading, so the end pixel is drawn and a line of one pixel still draws it.
        if (x == x1 && y == y1) return;
        // Both tests below use this one value, taken before error changes, so a single step can
        // move diagonally.
        const int64_t twice = 2 * error;
        if (twice >= -dy) {
            error -= dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

void drawTriangleReference(const GSReferenceTarget& target, const GSPrimitive& primitive) {
    using namespace gs_detail;
    const GSContextRegisters& context = primitive.context;
    const GSVertex* v = primitive.vertices;
    // Only the offset's whole pixels are removed, as in windowPosition, but the vertices keep
    // their fractions here because coverage depends on them.
    const float offsetX = float(context.ofx >> 4), offsetY = float(context.ofy >> 4);
    const float x0 = v[0].x - offsetX, y0 = v[0].y - offsetY;
    const float x1 = v[1].x - offsetX, y1 = v[1].y - offsetY;
    const float x2 = v[2].x - offsetX, y2 = v[2].y - offsetY;

    // The box is rounded outwards and then cut to the scissor, with inclusive bounds: x from 10.3
    // to 20.6 gives columns 10 to 21. It may hold uncovered pixels, which triangleCovers rejects
    // one by one.
    const int32_t firstColumn = std::max<int32_t>(truncSaturate<int32_t>(std::floor(std::min({x0, x1, x2}))), context.scax0);
    const int32_t lastColumn = std::min<int32_t>(truncSaturate<int32_t>(std::ceil(std::max({x0, x1, x2}))), context.scax1);
    const int32_t firstRow = std::max<int32_t>(truncSaturate<int32_t>(std::floor(std::min({y0, y1, y2}))), context.scay0);
    const int32_t lastRow = std::min<int32_t>(truncSaturate<int32_t>(std::ceil(std::max({y0, y1, y2}))), context.scay1);
    if (firstColumn > lastColumn || firstRow > lastRow) return;

    const TrianglePlane plane = trianglePlane(v, offsetX, offsetY);
    if (triangleIsDegenerate(plane)) return;

    const bool textureOn = primitive.prim.tme != 0;
    const TriangleVertexLanes lanes = triangleVertexLanes(v, primitive.prim.fst);
    const TextureSource source{target, primitive, primitive.textureWidth, primitive.textureHeight,
                               primitive.context.clamp};
    const TriangleTexture texture = triangleTexture(primitive.prim.fst, primitive.linearFilter, source.width,
                                                    source.height, source.clamp);
    // Skips fetchTexel's wrapping, since the sampler set up with the CLAMP fields passes
    // coordinates that are already wrapped.
    auto fetch = [&](uint32_t u, uint32_t tv) { return fetchWrappedTexel(source, u, tv); };
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        const TriangleRowTerms terms = triangleRowTerms(plane, row);
        for (int32_t column = firstColumn; column <= lastColumn; ++column) {
            const TriangleWeights w = triangleWeightsAt(plane, terms, column);
            if (!triangleCovers(w)) continue;
            // Without Gouraud shading the last vertex gives the colour, as vertex 1 does for a
            // line.
            uint32_t colour = primitive.prim.iip ? triangleGouraud(w, lanes) : vertexColour(v[2]);
            const uint32_t z = triangleDepth(w, v[0].z, v[1].z, v[2].z);
            const uint8_t fog = triangleFog(w, lanes);
            if (textureOn) {
                // The texel is read for each covered pixel, before shadePixelReference decides
                // whether the depth test drops it.
                const uint32_t texel = sampleTriangleTexel(texture, triangleTexLanes(w, lanes), fetch);
                colour = textured(primitive, colour, texel);
            }
            shade(target, primitive, column, row, z, colour, fog);
        }
    }
}

}  // namespace GSReference
