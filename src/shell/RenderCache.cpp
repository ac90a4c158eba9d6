#include "shell/RenderCache.h"

#include <gtkmm/snapshot.h>

#include <cmath>

namespace kanvel {

RenderCache::RenderCache(Gtk::Widget& child)
    : Glib::ObjectBase("KanvelRenderCache"), child_(&child), self_(GTK_WIDGET(gobj())), childWidget_(child.gobj()) {
  child.set_parent(*this);
  // GTK finalises a widget before the C++ destructor runs: the child has to go on destroy.
  g_signal_connect(self_, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer child) {
                     if (gtk_widget_get_parent(GTK_WIDGET(child)) == self) gtk_widget_unparent(GTK_WIDGET(child));
                   }),
                   childWidget_);
  // Usually the child is gone by the time the C++ destructor runs; the weak pointer says so.
  g_object_add_weak_pointer(G_OBJECT(childWidget_), reinterpret_cast<gpointer*>(&childWidget_));
  set_hexpand(child.get_hexpand());
  set_vexpand(child.get_vexpand());
}

RenderCache::~RenderCache() {
  forget();
  if (childWidget_ == nullptr) return;
  g_object_remove_weak_pointer(G_OBJECT(childWidget_), reinterpret_cast<gpointer*>(&childWidget_));
  if (gtk_widget_get_parent(childWidget_) == self_) gtk_widget_unparent(childWidget_);
}

void RenderCache::forget() {
  picture_.reset();
  if (texture_) g_object_unref(texture_);
  texture_ = nullptr;
  if (node_) gsk_render_node_unref(node_);
  node_ = nullptr;
}

// The texture belongs to the renderer of the window it was made in.
void RenderCache::on_unrealize() {
  forget();
  Gtk::Widget::on_unrealize();
}

Gtk::SizeRequestMode RenderCache::get_request_mode_vfunc() const { return child_->get_request_mode(); }

void RenderCache::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
  child_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void RenderCache::size_allocate_vfunc(int width, int height, int baseline) {
  child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

bool RenderCache::rasterise(GskRenderNode* node, int scale) {
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(gobj()));
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!renderer || !gsk_renderer_is_realized(renderer)) return false;
  graphene_rect_t bounds;
  gsk_render_node_get_bounds(node, &bounds);
  // Whole device pixels, so that the texture lands texel on pixel and draws exactly as the child would.
  const float x = std::floor(bounds.origin.x * scale) / scale, y = std::floor(bounds.origin.y * scale) / scale;
  const float right = std::ceil((bounds.origin.x + bounds.size.width) * scale) / scale;
  const float bottom = std::ceil((bounds.origin.y + bounds.size.height) * scale) / scale;
  if (right <= x || bottom <= y) return false;
  GskRenderNode* scaled = scale == 1 ? gsk_render_node_ref(node)
                                     : gsk_transform_node_new(node, gsk_transform_scale(nullptr, scale, scale));
  const graphene_rect_t viewport = GRAPHENE_RECT_INIT(x * scale, y * scale, (right - x) * scale, (bottom - y) * scale);
  GdkTexture* texture = gsk_renderer_render_texture(renderer, scaled, &viewport);
  gsk_render_node_unref(scaled);
  if (!texture) return false;
  forget();
  texture_ = texture;
  picture_ = std::make_unique<platform::gtk_renderer::PixelPicture>(texture);
  node_ = gsk_render_node_ref(node);
  textureBounds_ = GRAPHENE_RECT_INIT(x, y, right - x, bottom - y);
  textureScale_ = scale;
  ++rasterised_;
  return true;
}

void RenderCache::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshotRef) {
  GtkSnapshot* own = gtk_snapshot_new();
  gtk_widget_snapshot_child(GTK_WIDGET(gobj()), child_->gobj(), own);
  GskRenderNode* node = gtk_snapshot_free_to_node(own);
  if (!node) return;
  const int scale = std::max(1, get_scale_factor());
  const bool current = node == node_ && texture_ && textureScale_ == scale;
  if (current || rasterise(node, scale)) {
    picture_->append(snapshotRef->gobj(), GTK_WIDGET(gobj()), textureBounds_);
  } else {
    gtk_snapshot_append_node(snapshotRef->gobj(), node);
  }
  gsk_render_node_unref(node);
}

}  // namespace kanvel
