#include <gtest/gtest.h>

#include "gl_device_fixture.h"

namespace {

TEST_F(GlDeviceTest, ClearsTheBackBuffer)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    const auto rgba = readBack();
    const Rgba p = at(rgba, 10, 10);
    EXPECT_EQ(p.r, 0x33);
    EXPECT_EQ(p.g, 0x66);
    EXPECT_EQ(p.b, 0x99);
}

TEST_F(GlDeviceTest, DrawsAPreTransformedQuad)
{
    plainStates();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(quad(8, 8, 24, 16, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const auto rgba = readBack();
    EXPECT_EQ(at(rgba, 8, 8).r, 255);
    EXPECT_EQ(at(rgba, 23, 15).r, 255);
    EXPECT_EQ(at(rgba, 24, 15).r, 0);
    EXPECT_EQ(at(rgba, 23, 16).r, 0);
    EXPECT_EQ(at(rgba, 7, 8).r, 0);
    EXPECT_EQ(at(rgba, 8, 7).r, 0);
}

}  // namespace
