// Writes a JPEG of WIDTH x HEIGHT pixels, at QUALITY (1-100), of smooth colour with fine noise:
// close enough to a camera photo for the decoder, and of a size that QUALITY and the noise set.
//
//     make_photo OUT.jpg WIDTH HEIGHT QUALITY [SEED]
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: make_photo OUT.jpg WIDTH HEIGHT QUALITY [SEED]\n");
    return 2;
  }
  const int width = atoi(argv[2]), height = atoi(argv[3]);
  GRand* rand = g_rand_new_with_seed(argc > 5 ? (guint32)atoi(argv[5]) : 1);
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    guchar* row = pixels + (gsize)y * (gsize)stride;
    for (int x = 0; x < width; ++x) {
      const int noise = g_rand_int_range(rand, -40, 40);
      const int base[3] = {x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height)};
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = (guchar)CLAMP(base[c] + noise * (c + 1) / 2, 0, 255);
    }
  }
  GError* error = NULL;
  if (!gdk_pixbuf_save(pixbuf, argv[1], "jpeg", &error, "quality", argv[4], NULL)) {
    fprintf(stderr, "make_photo: %s\n", error->message);
    return 1;
  }
  g_object_unref(pixbuf);
  g_rand_free(rand);
  return 0;
}
