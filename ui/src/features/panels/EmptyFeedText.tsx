export function EmptyFeedText() {
  return <p className="emptyText">Conteudo ainda nao publicado.</p>;
}
